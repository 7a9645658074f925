/*
 * Composes the panel in an offscreen image and copies it to the widget in one step. Setters store
 * a value and request a repaint; paintEvent then lays down face, edge lines, caption and finally
 * OnDrawFace, each over the last. With FTransparent the face fill is left out, so what lies behind
 * shows through the untouched pixels.
 */
#include "controls/panel.h"

#include <QEvent>
#include <QImage>

#include "controls/paint_tools.h"

namespace quillan::controls {

TkzPanel::TkzPanel(QWidget* parent) : TParentColorWidget(parent, clBtnFace, true) { resize(185, 41); }

void TkzPanel::SetCaption(const QString& c) {
  FCaption = c;
  update();
}

void TkzPanel::SetColors(int index, TColor color) {
  if (index == 0)
    FColorHighlight = color;
  else if (index == 1)
    FColorShadow = color;
  else
    return;
  update();
}

void TkzPanel::SetDrawLines(TLines lines) {
  if (FDrawLines == lines) return;
  FDrawLines = lines;
  update();
}

void TkzPanel::SetAlignment(TAlignment a) {
  FAlignment = a;
  update();
}

void TkzPanel::SetTransparent(bool v) {
  FTransparent = v;
  update();
}

void TkzPanel::SetFontColor(TColor c) {
  FFontColor = c;
  update();
}

void TkzPanel::paintEvent(QPaintEvent*) {
  const int W = width(), H = height();
  QImage face(W, H, QImage::Format_ARGB32_Premultiplied);
  face.fill(Qt::transparent);
  {
    // The scope ends this painter before the image is drawn to the widget, so that its output is
    // complete.
    QPainter p(&face);
    if (!FTransparent) FillRect(p, {0, 0, W, H}, Color());
    // The two-colour frame needs all four bits; any smaller set uses only the highlight colour.
    if ((FDrawLines & kAllLines) == kAllLines) {
      DrawFrame3D(p, {0, 0, W, H}, FColorHighlight, FColorShadow, 1);
    } else {
      if (FDrawLines & lpTop) DrawLine(p, 0, 0, W, 0, FColorHighlight);
      // DrawLine leaves out its end pixel, so ending at W still covers the last column, W - 1.
      if (FDrawLines & lpBottom) DrawLine(p, 0, H - 1, W, H - 1, FColorHighlight);
      if (FDrawLines & lpLeft) DrawLine(p, 0, 0, 0, H, FColorHighlight);
      if (FDrawLines & lpRight) DrawLine(p, W - 1, 0, W - 1, H, FColorHighlight);
    }
    p.setFont(font());
    DrawCaptionText(p, QRect(0, 0, W, H),
                    Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextShowMnemonic | AlignmentFlags(FAlignment), FCaption,
                    isEnabled(), FFontColor);
    if (OnDrawFace) OnDrawFace(p);
  }
  QPainter(this).drawImage(0, 0, face);
}

void TkzPanel::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange || e->type() == QEvent::FontChange) update();
  QWidget::changeEvent(e);
}

}  // namespace quillan::controls
