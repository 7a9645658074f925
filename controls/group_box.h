#pragma once

// Titled group boxes: a band in ColorTop behind the caption, the body in
// Color and a one-pixel frame (or only a top line) with a gap for the caption.
// Both names exist because forms use both; they behave the same.

#include <QWidget>

#include "controls/control_types.h"
#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TGroupBoxCore : public QWidget, public TAcceleratorTarget {
  Q_OBJECT
 public:
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& c);
  TColor Color() const { return FColor; }
  void SetColor(TColor c);
  TColor ColorTop() const { return FTopColor; }
  void SetColorTop(TColor c);
  TColor ColorBorder() const { return FBorderColor; }
  void SetColorBorder(TColor c);
  TGroupBoxBorder Border() const { return FBorder; }
  void SetBorder(TGroupBoxBorder b);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor c);

  // Caption text height and width, and the caption rectangle.
  QRect CaptionRect() const;

  QString AcceleratorCaption() const override { return FCaption; }
  bool AcceleratorActivated() override;

 protected:
  explicit TGroupBoxCore(QWidget* parent);
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  QString FCaption;
  TColor FColor = 0xB2B2B2, FTopColor = 0xA6A6A6, FBorderColor = 0x727272, FFontColor = clWindowText;
  TGroupBoxBorder FBorder = TGroupBoxBorder::brFull;
  bool FTransparent = false;
};

class QUILLAN_API TkzGroupBox : public TGroupBoxCore {
  Q_OBJECT
 public:
  explicit TkzGroupBox(QWidget* parent = nullptr) : TGroupBoxCore(parent) {}
};

class QUILLAN_API TvoGroupBox : public TGroupBoxCore {
  Q_OBJECT
 public:
  explicit TvoGroupBox(QWidget* parent = nullptr) : TGroupBoxCore(parent) {}
};

}  // namespace quillan::controls
