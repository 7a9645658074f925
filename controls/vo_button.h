#pragma once

// The product-styled push buttons: the kz design with rounded corners of a
// chosen size, a single-line caption inset by CaptionMargings, the corners in
// the button's own Color and Space clicking that can be switched off.

#include "controls/kz_button.h"

namespace quillan::controls {

class QUILLAN_API TvoCustomButton : public TButtonCore {
  Q_OBJECT
 public:
  // The platform's parent-colour flag: Color follows the parent while set.
  bool ParentColor() const { return FOwnParentColor; }
  void SetParentColor(bool v) {
    FOwnParentColor = v;
    update();
  }

 protected:
  explicit TvoCustomButton(QWidget* parent) : TButtonCore(TFamily::vo, parent) {}
};

class QUILLAN_API TvoButton : public TvoCustomButton {
  Q_OBJECT
 public:
  explicit TvoButton(QWidget* parent = nullptr);
  bool ClickOnSpace() const { return FClickOnSpace; }
  void SetClickOnSpace(bool v) { FClickOnSpace = v; }
  int RoundedCorners() const { return FRoundedCorners; }
  void SetRoundedCorners(int v);
  // Published under this spelling by the stored forms.
  int CaptionMargings() const { return FCaptionMargins; }
  void SetCaptionMargings(int v);
};

class QUILLAN_API TvoBitButton : public TBitButtonProperties<TvoButton> {
  Q_OBJECT
 public:
  explicit TvoBitButton(QWidget* parent = nullptr);
  bool TextPositionIgnoresGlyph() const { return FTextPositionIgnoresGlyph; }
  void SetTextPositionIgnoresGlyph(bool v) {
    if (FTextPositionIgnoresGlyph == v) return;
    FTextPositionIgnoresGlyph = v;
    update();
  }
};

}  // namespace quillan::controls
