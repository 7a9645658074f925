#pragma once

// Flat drop-down list: Qt's combo box (items with an object value, the popup,
// the edit part) painted with a flat frame and a narrow arrow button.

#include <QComboBox>
#include <QVariant>

#include "controls/control_types.h"
#include "platform/export.h"

namespace quillan::controls {

enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// The platform's multiply-divide: a * b / c rounded half away from zero.
QUILLAN_API int MulDiv(int a, int b, int c);

class QUILLAN_API TkzComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TkzComboBox(QWidget* parent = nullptr);

  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle s);

  // Items with an object value beside their text.
  int AddObject(const QString& text, const QVariant& object);
  int IndexOfObject(const QVariant& object) const;
  QVariant Objects(int index) const { return itemData(index); }
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int i) { setCurrentIndex(i); }
  QString Text() const { return currentText(); }

  TColor Color() const { return FColor; }
  void SetColor(TColor c);
  // Indexes: 0 arrow, 1 arrow background, 2 border.
  void SetColors(int index, TColor color);
  TColor ColorArrow() const { return FArrowColor; }
  TColor ColorArrowBackground() const { return FArrowBackgroundColor; }
  TColor ColorBorder() const { return FBorderColor; }
  // Indexes: 0 border, 1 arrow background.
  void SetAdvColor(int index, int percent);
  bool UseAdvColors() const { return FUseAdvColors; }
  void SetUseAdvColors(bool v);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  TColor ParentCol() const { return FParentCol; }
  bool DrawBorder() const { return FDrawBorder; }
  void SetDrawBorder(bool v);
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool v) { FWantTabs = v; }
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int v);
  int ButtonWidth() const { return FButtonWidth; }
  // The form's scaling by m / d.
  void ChangeScale(int m, int d);
  bool DroppedDown() const { return FDroppedDown; }
  // The arrow button in client coordinates.
  TRect ButtonRect() const;

  TNotifyEvent OnChange, OnDropDown;

  void showPopup() override;
  void hidePopup() override;
  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void ApplyAdvColors();
  void PlaceEdit();

 private:
  TComboBoxStyle FStyle = TComboBoxStyle::csDropDown;
  TColor FColor = 0xDBDBDB;
  TColor FArrowColor = 0, FArrowBackgroundColor = 0xB4B4B4, FBorderColor = 0x555555;
  TColor FParentCol = 0xB2B2B2;
  bool FUseAdvColors = false;
  int FAdvColorArrowBackground = 10, FAdvColorBorder = 50;
  int FButtonWidth = 11;
  bool FParentColor = true;
  bool FDrawBorder = true;
  bool FWantTabs = false;
  int FMaxLength = 0;
  bool FDroppedDown = false;
};

}  // namespace quillan::controls
