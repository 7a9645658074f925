/*
 * Declares a panel whose look is held in plain fields and read back when it paints. SetDrawLines
 * takes a combination of TLinePosition bits, the caption and colours have their own setters, and
 * OnDrawFace lets the user of the panel add to the picture. The base class supplies the face
 * colour, which follows the parent from the start.
 */
#pragma once

// Flat panel with a single-line caption, a chosen set of edge lines and an
// event that draws over the finished face.

#include <QPainter>
#include <QWidget>

#include <functional>

#include "controls/control_types.h"
#include "controls/parent_color_widget.h"
#include "platform/export.h"

namespace quillan::controls {

// Separate bits, so edges combine: lpTop | lpBottom is 3, and kAllLines is 15.
enum TLinePosition : unsigned { lpTop = 1, lpBottom = 2, lpLeft = 4, lpRight = 8 };
using TLines = unsigned;
constexpr TLines kAllLines = lpTop | lpBottom | lpLeft | lpRight;

class QUILLAN_API TkzPanel : public TParentColorWidget {
  Q_OBJECT
 public:
  explicit TkzPanel(QWidget* parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& c);
  // Indexes: 0 highlight, 1 shadow.
  void SetColors(int index, TColor color);
  TColor ColorHighLight() const { return FColorHighlight; }
  TColor ColorShadow() const { return FColorShadow; }
  TLines DrawLines() const { return FDrawLines; }
  void SetDrawLines(TLines lines);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment a);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor c);
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool v) { FWantTabs = v; }
  bool WantArrows() const { return FWantArrows; }
  void SetWantArrows(bool v) { FWantArrows = v; }

  // Draws over the finished face, caption included.
  std::function<void(QPainter& Canvas)> OnDrawFace;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  QString FCaption;
  // FColorShadow shows only in the frame drawn for all four lines, and FFontColor only while the
  // panel is enabled.
  TColor FColorHighlight = 0x535353, FColorShadow = 0x535353, FFontColor = clWindowText;
  TLines FDrawLines = kAllLines;
  TAlignment FAlignment = TAlignment::taCenter;
  bool FTransparent = false;
  bool FWantTabs = false, FWantArrows = false;
};

}  // namespace quillan::controls
