#pragma once

// Owner-drawn radio button: a flat circle with a dot beside a word-wrapped
// caption; buttons of one parent and GroupIndex exclude each other.

#include "controls/toggle_base.h"

namespace quillan::controls {

class QUILLAN_API TkzRadioButton : public TFlatToggle {
  Q_OBJECT
 public:
  explicit TkzRadioButton(QWidget* parent = nullptr);

  bool Checked() const { return FChecked; }
  // Checking unchecks the others of the group; TabStop follows Checked.
  // Fires OnClick when the control holds the focus.
  void SetChecked(bool v);
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int v) { FGroupIndex = v; }
  TRadioButtonLayout Layout() const { return FLayout; }
  void SetLayout(TRadioButtonLayout v);
  TColor ColorDot() const { return FMarkColor; }
  TColor FlatColor() const { return FFlatColor; }
  // The circle's box in client coordinates.
  TRect CircleRect() const;

  bool AcceleratorActivated() override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void SetCheckedQuiet(bool v);
  bool FChecked = false;
  int FGroupIndex = 0;
  TRadioButtonLayout FLayout = TRadioButtonLayout::radioLeft;
};

}  // namespace quillan::controls
