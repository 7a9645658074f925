#pragma once

// The pair of small arrow buttons of the spin edit: two repeating halves side
// by side, overlapping by one pixel.

#include <QPointer>
#include <QWidget>

#include "controls/speed_button.h"

namespace quillan::controls {

// The default arrows: 5 x 5, a black triangle on olive (the transparent colour).
QUILLAN_API QImage DefaultSpinGlyph(bool up);

// The halves' rectangles (x, y, w, h) for a proposed size: an odd width loses
// a pixel, the halves overlap by one.
struct TSpinHalves {
  int Width = 0;
  TRect Up, Down;  // Left, Top, width, height
};
QUILLAN_API TSpinHalves AdjustSpinSize(int w, int h);

class QUILLAN_API TkzSpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit TkzSpinButton(QWidget* parent = nullptr);

  TTimerSpeedButton* UpButton() const { return FUpButton; }
  TTimerSpeedButton* DownButton() const { return FDownButton; }
  TTimerSpeedButton* FocusedButton() const { return FFocusedButton; }
  QWidget* FocusControl() const { return FFocusControl; }
  void SetFocusControl(QWidget* w) { FFocusControl = w; }
  // An empty image restores the default arrow.
  void SetUpGlyph(const QImage& g);
  void SetDownGlyph(const QImage& g);
  int UpNumGlyphs() const { return FUpButton->NumGlyphs(); }
  void SetUpNumGlyphs(int n) { FUpButton->SetNumGlyphs(n); }
  int DownNumGlyphs() const { return FDownButton->NumGlyphs(); }
  void SetDownNumGlyphs(int n) { FDownButton->SetNumGlyphs(n); }
  bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
  void SetTabStop(bool v) { setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus); }

  TNotifyEvent OnUpClick, OnDownClick;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void SetFocusBtn(TTimerSpeedButton* b);
  void HalfMouseDown(TTimerSpeedButton* half);

 private:
  TTimerSpeedButton* FUpButton;
  TTimerSpeedButton* FDownButton;
  TTimerSpeedButton* FFocusedButton;
  QPointer<QWidget> FFocusControl;
};

}  // namespace quillan::controls
