#pragma once

// Integer entry field: an edit with a spin button inside its right edge,
// optional limits, a step, an optional trailing percent sign and a default
// value restored when the entered value is refused. Read and write the number
// through Value / SetValueForced, not through the text.

#include <functional>

#include "controls/edit.h"
#include "controls/spin_button.h"
#include "controls/spin_value.h"

namespace quillan::controls {

using TCanChangeEvent = std::function<bool(QWidget* Sender)>;

class QUILLAN_API TkzCustomSpinEdit : public TkzCustomEdit {
  Q_OBJECT
 public:
  explicit TkzCustomSpinEdit(QWidget* parent = nullptr);
  TkzSpinButton* Button() const { return FButton; }
  // An OnCanChange handler may call this to stop a mouse drag.
  void AbortChange() { FAbortChange = true; }
  TCanChangeEvent OnCanChange;

 protected:
  bool CanChange();
  bool FAbortChange = false;
  bool FLMouseDown = false;
  QPoint FMouseDownPos;
  bool FMouseSelect = false, FMouseAdjust = false;
  TkzSpinButton* FButton;
};

class QUILLAN_API TkzSpinEditInteger : public TkzCustomSpinEdit {
  Q_OBJECT
 public:
  explicit TkzSpinEditInteger(QWidget* parent = nullptr);

  // The text as a number: limited; the default value for text that is not a number.
  int Value() const;
  // Ignored while the edit has the focus (the user is typing).
  void SetValue(int v);
  void SetValueForced(int v);
  int MinValue() const { return FLimits.MinValue; }
  void SetMinValue(int v) { FLimits.MinValue = v; }
  int MaxValue() const { return FLimits.MaxValue; }
  void SetMaxValue(int v) { FLimits.MaxValue = v; }
  int Increment() const { return FIncrement; }
  void SetIncrement(int v) { FIncrement = v; }
  bool EditorEnabled() const { return FEditorEnabled; }
  void SetEditorEnabled(bool v) { FEditorEnabled = v; }
  int DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(int v) { FDefaultValue = v; }
  bool Percentage() const { return FPercentage; }
  void SetPercentage(bool v);
  bool AutoDefault() const { return FAutoDefault; }
  void SetAutoDefault(bool v) { FAutoDefault = v; }
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool v) { FAutoSelect = v; }
  bool MouseAdjusting() const { return FMouseAdjust; }

  virtual bool IsValidChar(char32_t c) const { return IsValidSpinChar(c, FEditorEnabled); }
  virtual void UpClick(QWidget* sender);
  virtual void DownClick(QWidget* sender);

  TNotifyEvent OnDblClick;

 protected:
  void SetValueText(std::int64_t v);
  int CheckValue(std::int64_t v) const { return CheckSpinValue(v, FLimits); }
  void Step(std::int64_t steps);
  void AddSign();
  void RemoveSign();
  void EndAdjust();
  void PlaceButton();

  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  TSpinLimits FLimits;
  int FIncrement = 1;
  bool FEditorEnabled = true;
  int FDefaultValue = 0;
  bool FPercentage = false;
  bool FAutoDefault = true;
  bool FAutoSelect = true;
};

}  // namespace quillan::controls
