#pragma once

// Owner-drawn check box: a small flat square with a check mark (or a filled
// square) beside a word-wrapped caption.

#include "controls/toggle_base.h"

namespace quillan::controls {

class QUILLAN_API TkzCheckBox : public TFlatToggle {
  Q_OBJECT
 public:
  explicit TkzCheckBox(QWidget* parent = nullptr);

  bool Checked() const { return FChecked; }
  // Fires OnClick when the control holds the focus; never OnChange.
  void SetChecked(bool v);
  bool Square() const { return FSquare; }
  void SetSquare(bool v);
  TCheckBoxLayout Layout() const { return FLayout; }
  void SetLayout(TCheckBoxLayout v);
  bool FocusEnabled() const { return FFocusEnabled; }
  void SetFocusEnabled(bool v) { FFocusEnabled = v; }
  TColor ColorCheck() const { return FMarkColor; }
  TColor ColorSquare() const { return FFlatColor; }

  // The form's scaling by m / d: the square becomes m * 11 / d pixels.
  void ChangeScale(int m, int d);
  int CheckBoxWidth() const { return FCheckBoxWidth; }
  int CheckBoxHeight() const { return FCheckBoxHeight; }
  // The square in client coordinates.
  TRect CheckRect() const;

  // Fired by a mouse click that toggled, after OnClick.
  TNotifyEvent OnChange;
  // Fired when the control receives the focus.
  TNotifyEvent OnFocus;

  bool AcceleratorActivated() override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool FChecked = false;
  bool FSquare = false;
  TCheckBoxLayout FLayout = TCheckBoxLayout::checkboxLeft;
  bool FFocusEnabled = true;
  int FScaleM = 1, FScaleD = 1;
  int FCheckBoxWidth = 11, FCheckBoxHeight = 11;
};

}  // namespace quillan::controls
