#pragma once

// Owner-drawn push buttons: a rounded face filled with a vertical gradient and
// a one-pixel border, hot tracking, a pressed face, toggle groups, default and
// cancel buttons and a variant with a glyph or an image-list picture. The two
// families (kz here, vo in vo_button.h) share this implementation and differ
// where their Family says.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "controls/button_group.h"
#include "controls/control_types.h"
#include "controls/image_list.h"
#include "platform/export.h"

namespace quillan::controls {

enum class TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

QUILLAN_API QString KindCaption(TBitBtnKind kind);
QUILLAN_API int KindModalResult(TBitBtnKind kind);

class QUILLAN_API TButtonCore : public QWidget, public TAcceleratorTarget, public TButtonGroup<TButtonCore> {
  Q_OBJECT
 public:
  enum class TFamily { kz, vo };

  // Caption, with '&' before the accelerator letter.
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor color);

  TAlignmentVertical AlignmentVertical() const { return FAlignmentVertical; }
  void SetAlignmentVertical(TAlignmentVertical v);
  bool FocusEnabled() const { return FCanFocus; }
  void SetFocusEnabled(bool v);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool v);
  bool LightTextStyle() const { return FLightTextStyle; }
  void SetLightTextStyle(bool v);
  TColor TextHighlightColor() const { return FTextHighlightColor; }
  void SetTextHighlightColor(TColor v);
  TColor TextShadowColor() const { return FTextShadowColor; }
  void SetTextShadowColor(TColor v);
  int TextShadowDepth() const { return FTextShadowDepth; }
  void SetTextShadowDepth(int v);
  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool v);
  bool Transparent() const { return FTransparent; }

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int v) { FModalResult = v; }
  void SetDown(bool v);
  bool ShowDownPattern() const { return FShowDownPattern; }
  void SetShowDownPattern(bool v);
  bool ShowFocusRect() const { return FShowFocusRect; }
  void SetShowFocusRect(bool v);
  bool DropDownOnEnter() const { return FDropDownOnEnter; }
  void SetDropDownOnEnter(bool v) { FDropDownOnEnter = v; }
  TColor GradientTop() const { return FGradientTop; }
  void SetGradientTop(TColor v);
  TColor GradientBottom() const { return FGradientBottom; }
  void SetGradientBottom(TColor v);
  TColor DownGradientTop() const { return FDownGradientTop; }
  void SetDownGradientTop(TColor v);
  TColor DownGradientBottom() const { return FDownGradientBottom; }
  void SetDownGradientBottom(TColor v);
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor v);
  bool UseDownGradient() const { return FUseDownGradient; }
  void SetUseDownGradient(bool v);
  TColor DownFontColor() const { return FDownFontColor; }
  void SetDownFontColor(TColor v);
  bool Clicking() const { return FClicking; }
  bool KeyWasPressed() const { return FKeyWasPressed; }
  bool ShowDownVersion() const { return FShowDownVersion; }
  bool MouseOverButton() const { return FMouseOverButton; }
  // Whether Enter clicks this button: the focused button when a button has the
  // focus, otherwise the default one.
  bool Active() const;

  // Sets the dialog's result to ModalResult (when not 0 and the window is a
  // dialog), then fires OnClick.
  virtual void Click();
  // Enter or Escape reached this button through its window.
  void DialogKeyClick();

  // An 8 x 8 pattern in Color and silver (grey when Color is silver).
  QImage CreateDownPattern() const;

  TNotifyEvent OnClick, OnMouseEnter, OnMouseLeave;

  QString AcceleratorCaption() const override { return FCaption; }
  bool AcceleratorActivated() override;

  QSize sizeHint() const override { return size(); }

 protected:
  TButtonCore(TFamily family, QWidget* parent);

  // Picture support of the bit buttons (off for the plain ones).
  void EnablePicture() { FHasPicture = true; }

  virtual void RedrawFace() { update(); }
  virtual void FocusRepaint() { repaint(); }
  virtual QRect GetHotTrackRect() const { return rect(); }
  virtual void DoClick();
  virtual TRect GetCaptionRect() const;
  virtual void DrawCaption(QPainter& p);
  void DrawButtonText(QPainter& p, TRect r, int flags);
  void DrawFace(QPainter& p, TColor top, TColor bottom, TColor border);
  int CornerSize() const;

  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

  void UpdateFocusPolicy();

  TFamily FFamily;
  QString FCaption;
  TColor FColor = clBtnFace;
  TColor FFontColor = clWindowText;
  TColor FParentCol = 0xB2B2B2;
  bool FOwnParentColor = false;
  TAlignmentVertical FAlignmentVertical = TAlignmentVertical::avCenter;
  bool FCanFocus = true;
  bool FTabStop = true;
  bool FLightTextStyle = false;
  TColor FTextHighlightColor = clBtnHighlight;
  TColor FTextShadowColor = clBtnShadow;
  int FTextShadowDepth = 2;
  bool FDragging = false;
  bool FHotTrack = false;
  bool FMouseOverButton = false;
  bool FShowDownVersion = false;
  bool FTransparent = false;

  TAlignment FAlignment = TAlignment::taCenter;
  bool FClicking = false;
  bool FDefault = false, FCancel = false;
  int FModalResult = 0;
  bool FKeyToggle = false;
  bool FShowDownPattern = true;
  bool FShowFocusRect = false;
  bool FDropDownOnEnter = true;
  TColor FGradientTop = 0xD1D1D1, FGradientBottom = 0x929292;
  TColor FDownGradientTop = 0x929292, FDownGradientBottom = 0xD1D1D1;
  TColor FBorderColor = 0x575757;
  bool FUseDownGradient = false;
  TColor FDownFontColor = 0;
  bool FKeyWasPressed = false;

  // vo family
  bool FClickOnSpace = true;
  int FRoundedCorners = 2;
  int FCaptionMargins = 5;
  int FExtraFaceFlags = 0;
  bool FTextPositionIgnoresGlyph = false;

  // Picture (bit buttons)
  bool FHasPicture = false;
  QImage FGlyph;
  TBitBtnKind FKind = TBitBtnKind::bkCustom;
  TButtonLayout FLayout = TButtonLayout::blGlyphLeft;
  int FMargin = 2, FNumGlyphs = 1, FSpacing = 4;
  bool FModifiedGlyph = false;
  int FImageIndex = -1, FDisabledIndex = -1;
  QPointer<TImageList> FImages;
  QMetaObject::Connection FImagesLink;

  // Bit-button operations, exposed by the bit-button classes.
  QSize GetGlyphSize() const;
  TRect GetGlyphRect() const;
  void DrawGlyph(QPainter& p, const TRect& r);
  void DrawImage(QPainter& p, const TRect& r);
  void SetGlyphImpl(const QImage& glyph);
  TBitBtnKind KindImpl() const;
  void SetKindImpl(TBitBtnKind kind);
  void SetLayoutImpl(TButtonLayout v);
  void SetMarginImpl(int v);
  void SetNumGlyphsImpl(int v);
  void SetSpacingImpl(int v);
  void SetImageIndexImpl(int v);
  void SetDisabledIndexImpl(int v);
  void SetImagesImpl(TImageList* images);
  bool HasPicture() const;
  int CaptionHeight(const TRect& r) const;
};

class QUILLAN_API TkzCustomButton : public TButtonCore {
  Q_OBJECT
 public:
  // The colour of the four corner pixels (taken from the parent while the own
  // ParentColor flag is set).
  TColor ParentCol() const { return FParentCol; }
  bool ParentColor() const { return FOwnParentColor; }
  void SetParentColor(bool v);

 protected:
  explicit TkzCustomButton(QWidget* parent);
};

class QUILLAN_API TkzButton : public TkzCustomButton {
  Q_OBJECT
 public:
  explicit TkzButton(QWidget* parent = nullptr);
};

// The published picture properties of a bit button (glyph or image-list picture, kind,
// layout), over the button class of its family.
template <class TButton>
class QUILLAN_API TBitButtonProperties : public TButton {
 public:
  using TButton::TButton;
  const QImage& Glyph() const { return this->FGlyph; }
  void SetGlyph(const QImage& g) { this->SetGlyphImpl(g); }
  TBitBtnKind Kind() const { return this->KindImpl(); }
  void SetKind(TBitBtnKind k) { this->SetKindImpl(k); }
  TButtonLayout Layout() const { return this->FLayout; }
  void SetLayout(TButtonLayout v) { this->SetLayoutImpl(v); }
  int Margin() const { return this->FMargin; }
  // The vo family ignores values below -1.
  void SetMargin(int v) { this->SetMarginImpl(v); }
  int NumGlyphs() const { return this->FNumGlyphs; }
  void SetNumGlyphs(int v) { this->SetNumGlyphsImpl(v); }
  int Spacing() const { return this->FSpacing; }
  void SetSpacing(int v) { this->SetSpacingImpl(v); }
  int ImageIndex() const { return this->FImageIndex; }
  void SetImageIndex(int v) { this->SetImageIndexImpl(v); }
  int DisabledIndex() const { return this->FDisabledIndex; }
  void SetDisabledIndex(int v) { this->SetDisabledIndexImpl(v); }
  TImageList* Images() const { return this->FImages; }
  void SetImages(TImageList* v) { this->SetImagesImpl(v); }
  TRect GlyphRect() const { return this->GetGlyphRect(); }
  TRect CaptionRect() const { return this->GetCaptionRect(); }
};

class QUILLAN_API TkzBitButton : public TBitButtonProperties<TkzButton> {
  Q_OBJECT
 public:
  explicit TkzBitButton(QWidget* parent = nullptr);
};

}  // namespace quillan::controls
