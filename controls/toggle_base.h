#pragma once

// What the owner-drawn check box and radio button share: colours with the
// UseAdvColors rule, hot tracking, the pressed and focused flags, and the
// word-wrapped caption beside the box.

#include <QString>
#include <QWidget>

#include "controls/control_types.h"
#include "controls/parent_color_widget.h"
#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TFlatToggle : public TParentColorWidget, public TAcceleratorTarget {
  Q_OBJECT
 public:
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor c);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool v);

  // Indexes 0..4: focused, down, check/dot, border, square/flat colour.
  void SetColors(int index, TColor color);
  TColor Colors(int index) const;
  TColor ColorFocused() const { return FFocusedColor; }
  TColor ColorDown() const { return FDownColor; }
  TColor ColorBorder() const { return FBorderColor; }

  // Indexes 0..2: focused, down, border.
  void SetAdvColor(int index, int percent);
  int AdvColor(int index) const;
  bool UseAdvColors() const { return FUseAdvColors; }
  void SetUseAdvColors(bool v);

  bool MouseInControl() const { return FMouseInControl; }
  bool MouseIsDown() const { return FMouseIsDown; }
  bool Focused() const { return FFocused; }
  void MouseEnter();
  void MouseLeave();

  TNotifyEvent OnClick, OnMouseDown, OnMouseUp, OnEnter, OnExit;

  QString AcceleratorCaption() const override { return FCaption; }
  QSize sizeHint() const override { return size(); }

 protected:
  explicit TFlatToggle(QWidget* parent);
  void ApplyAdvColors();
  void Click() {
    if (OnClick) OnClick(this);
  }
  // The box colour by state.
  TColor StateFill(TColor normal) const;
  void DrawCaption(QPainter& p, const QRect& r, bool alignRight);
  void UpdateFocusPolicy();

  void enterEvent(QEnterEvent*) override { MouseEnter(); }
  void leaveEvent(QEvent*) override { MouseLeave(); }
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

  QString FCaption;
  TColor FFontColor = clWindowText;
  bool FTransparent = false;
  bool FTabStop = true;
  bool FUseAdvColors = false;
  int FAdvColorFocused = 10, FAdvColorDown = 10, FAdvColorBorder = 50;
  bool FMouseInControl = false, FMouseIsDown = false, FFocused = false;
  TColor FFocusedColor = 0xDBDBDB, FDownColor = 0xDBDBDB, FMarkColor = 0, FBorderColor = 0x555555,
         FFlatColor = 0;
};

}  // namespace quillan::controls
