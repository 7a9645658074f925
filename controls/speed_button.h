#pragma once

// Flat tool button: a glyph and a caption, lit while the mouse is over it, a
// toggle group in which one stays down, and a filled or transparent
// background. The timer variant repeats its click while held.

#include <QImage>
#include <QWidget>

#include <memory>

#include "controls/button_group.h"
#include "controls/control_types.h"
#include "controls/adv_color_widget.h"
#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TkzSpeedButton : public TAdvColorWidget, public TAcceleratorTarget, public TButtonGroup<TkzSpeedButton> {
  Q_OBJECT
 public:
  explicit TkzSpeedButton(QWidget* parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& c);
  // Indexes: 0 focused, 1 down, 2 border, 3 highlight, 4 shadow.
  void SetColors(int index, TColor color);
  TColor ColorHighLight() const { return FColorHighlight; }
  TColor ColorShadow() const { return FColorShadow; }
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode m);
  void SetDown(bool v);
  const QImage& Glyph() const { return FGlyph; }
  // Sets NumGlyphs from the width when it is a whole multiple of the height.
  void SetGlyph(const QImage& g);
  TFlatButtonLayout Layout() const { return FLayout; }
  void SetLayout(TFlatButtonLayout l);
  int Margin() const { return FMargin; }
  // Values below -1 are ignored; -1 centres.
  void SetMargin(int v);
  int NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int v);
  int Spacing() const { return FSpacing; }
  void SetSpacing(int v);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int v) { FModalResult = v; }
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor c);

  bool MouseInControl() const { return FMouseInControl; }
  bool Dragging() const { return FDragging; }
  // Where the last paint put the glyph and the caption.
  TPoint GlyphPos() const { return FGlyphPos; }
  TRect TextBounds() const { return FTextBounds; }

  void MouseEnter();
  void MouseLeave();
  virtual void Click();

  TNotifyEvent OnClick, OnDblClick, OnMouseDown, OnMouseUp, OnMouseEnter, OnMouseLeave;

  QString AcceleratorCaption() const override { return FCaption; }
  bool AcceleratorActivated() override {
    Click();
    return true;
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void changeEvent(QEvent* e) override;
  bool Inside(QPoint pt) const;
  void Recheck();

  QString FCaption;
  TColor FFontColor = clWindowText;
  TTransparentMode FTransparentMode = TTransparentMode::tmNone;
  TRect FTextBounds;
  TPoint FGlyphPos;
  int FNumGlyphs = 1;
  TColor FColorHighlight = 0xFFFFFF, FColorShadow = 0;
  QImage FGlyph;
  bool FDragging = false;
  TFlatButtonLayout FLayout = TFlatButtonLayout::fblGlyphTop;
  int FSpacing = 4, FMargin = -1;
  bool FMouseInControl = false;
  int FModalResult = 0;
};

enum TTimeBtnState : unsigned { tbFocusRect = 1, tbAllowTimer = 2 };

// Repeats its click while held: 400 ms after the press, then every 100 ms.
class QUILLAN_API TTimerSpeedButton : public TkzSpeedButton {
  Q_OBJECT
 public:
  explicit TTimerSpeedButton(QWidget* parent = nullptr);
  ~TTimerSpeedButton() override;
  unsigned TimeBtnState() const { return FTimeBtnState; }
  void SetTimeBtnState(unsigned s) { FTimeBtnState = s; }
  TRepeatTimer* RepeatTimer() const { return FRepeatTimer.get(); }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void RepeatTick();

 private:
  unsigned FTimeBtnState = 0;
  std::unique_ptr<TRepeatTimer> FRepeatTimer;
};

}  // namespace quillan::controls
