/*
 * Finishes construction of the vo buttons and stores corner size and caption inset, repainting
 * only when a value really changes and accepting any int.
 */
#include "controls/vo_button.h"

namespace quillan::controls {

TvoButton::TvoButton(QWidget* parent) : TvoCustomButton(parent) { StoreControlColor(this, FColor); }

void TvoButton::SetRoundedCorners(int v) {
  if (FRoundedCorners == v) return;
  FRoundedCorners = v;
  update();
}

void TvoButton::SetCaptionMargings(int v) {
  if (FCaptionMargins == v) return;
  FCaptionMargins = v;
  update();
}

TvoBitButton::TvoBitButton(QWidget* parent) : TBitButtonProperties(parent) { EnablePicture(); }

}  // namespace quillan::controls
