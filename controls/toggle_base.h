#pragma once

// What the owner-drawn check box and radio button share: colours with the
// UseAdvColors rule, hot tracking, the pressed and focused flags, and the
// word-wrapped caption beside the box.

#include <QString>
#include <QWidget>

#include "controls/control_types.h"
#include "controls/adv_color_widget.h"
#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TFlatToggle : public TAdvColorWidget, public TAcceleratorTarget {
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

  // Indexes 0..2: focused, down, border.
  int AdvColor(int index) const;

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
  bool FMouseInControl = false, FMouseIsDown = false, FFocused = false;
  TColor FMarkColor = 0, FFlatColor = 0;
};

}  // namespace quillan::controls
