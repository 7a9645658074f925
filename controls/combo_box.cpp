/*
 * Keeps the items, popup and text editing of Qt's combo box but paints the box itself, with a flat
 * frame and a narrow arrow button. SetStyle decides whether there is a line edit, and PlaceEdit
 * fits that edit to the left of the button after a change of style, scale or size. showPopup and
 * hidePopup maintain FDroppedDown, which paintEvent uses for the highlight and the arrow's
 * direction. Colours are plain fields, and with FUseAdvColors on, ApplyAdvColors overwrites two of
 * them with shades of the parent's colour.
 */
#include "controls/combo_box.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cstdlib>

#include "controls/paint_tools.h"

namespace quillan::controls {

namespace {

// Items stay 13 pixels high whatever the font.
class TFixedHeightDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The width still comes from the base class, so it keeps following the item's text and font.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 13);
  }
};

}  // namespace

// The product is formed in 64 bits so that a * b cannot overflow. Half the divisor is added to the
// magnitudes and the sign restored afterwards: 11 * 3 / 2 gives 17 and -11 * 3 / 2 gives -17. A
// zero divisor returns -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long n = static_cast<long long>(a) * b;
  long long q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
  if ((n < 0) != (c < 0)) q = -q;
  return int(q);
}

TkzComboBox::TkzComboBox(QWidget* parent) : QComboBox(parent) {
  resize(145, 21);
  setItemDelegate(new TFixedHeightDelegate(this));
  SetStyle(TComboBoxStyle::csDropDown);
  SetColor(0xDBDBDB);
  // Qt emits activated when the user picks an item, not when code sets the index, so SetItemIndex
  // does not fire OnChange.
  connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
    if (OnChange) OnChange(this);
  });
}

void TkzComboBox::SetStyle(TComboBoxStyle s) {
  FStyle = s;
  const bool editable = s == TComboBoxStyle::csDropDown || s == TComboBoxStyle::csSimple;
  // Turning editing on creates a line edit and turning it off deletes it, so frame, length limit
  // and colours have to be applied again below.
  setEditable(editable);
  if (editable && lineEdit()) {
    // Typed text is the box's text, never a new item, as in the platform's box.
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setFrame(false);
    lineEdit()->setMaxLength(FMaxLength > 0 ? FMaxLength : 32767);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
      if (OnChange) OnChange(this);
    });
    SetColor(FColor);
  }
  PlaceEdit();
  update();
}

int TkzComboBox::AddObject(const QString& text, const QVariant& object) {
  addItem(text, object);
  return count() - 1;
}

int TkzComboBox::IndexOfObject(const QVariant& object) const { return findData(object); }

void TkzComboBox::SetColor(TColor c) {
  FColor = c;
  StoreControlColor(this, c);
  QPalette pal = palette();
  // The disabled group is set too, so the box keeps its colour when it is switched off.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Base, ToQColor(c));
    pal.setColor(group, QPalette::Window, ToQColor(c));
  }
  setPalette(pal);
  if (lineEdit()) lineEdit()->setPalette(pal);
  update();
}

// An unknown index returns without a repaint. While FUseAdvColors is on, a colour set here lasts
// only until ApplyAdvColors next runs with a percentage other than zero.
void TkzComboBox::SetColors(int index, TColor color) {
  switch (index) {
    case 0: FArrowColor = color; break;
    case 1: FArrowBackgroundColor = color; break;
    case 2: FBorderColor = color; break;
    default: return;
  }
  update();
}

void TkzComboBox::SetAdvColor(int index, int percent) {
  percent = std::clamp(percent, 0, 100);
  if (index == 0)
    FAdvColorBorder = percent;
  else if (index == 1)
    FAdvColorArrowBackground = percent;
  else
    return;
  ApplyAdvColors();
  update();
}

void TkzComboBox::SetUseAdvColors(bool v) {
  if (FUseAdvColors == v) return;
  FUseAdvColors = v;
  ApplyAdvColors();
  update();
}

// The results replace the stored colours, so switching the option off leaves the last derived
// shades in place. On a parent of RGB 240, 240, 240 (lightness 226), the border's 50 percent gives
// 186, a grey of 198, while the button's 10 percent only cancels the built-in lift and returns the
// parent's grey.
void TkzComboBox::ApplyAdvColors() {
  if (!FUseAdvColors) return;
  const TColor base = ControlColor(parentWidget());
  FBorderColor = CalcAdvColor(base, FBorderColor, FAdvColorBorder, true);
  FArrowBackgroundColor = CalcAdvColor(base, FArrowBackgroundColor, FAdvColorArrowBackground, true);
}

void TkzComboBox::SetParentColor(bool v) {
  if (FParentColor == v) return;
  FParentColor = v;
  // This is a snapshot: it is read again when the box gets a new parent, not when the parent
  // changes colour.
  if (v && parentWidget()) FParentCol = ControlColor(parentWidget());
  update();
}

void TkzComboBox::SetDrawBorder(bool v) {
  if (FDrawBorder == v) return;
  FDrawBorder = v;
  update();
}

void TkzComboBox::SetMaxLength(int v) {
  v = std::max(v, 0);
  if (FMaxLength == v) return;
  // The limit is kept even without a line edit, and SetStyle applies it when one is created. Zero
  // stands for no limit of its own and becomes 32767, the default of QLineEdit.
  FMaxLength = v;
  if (lineEdit()) lineEdit()->setMaxLength(v > 0 ? v : 32767);
}

void TkzComboBox::ChangeScale(int m, int d) {
  FButtonWidth = MulDiv(11, m, d);
  PlaceEdit();
  update();
}

TRect TkzComboBox::ButtonRect() const { return {width() - FButtonWidth - 1, 0, width() - 1, height()}; }

void TkzComboBox::PlaceEdit() {
  // At 145 by 21 with an 11-pixel button the edit is 126 by 15 and ends at x = 129, where the list
  // styles' item area ends too. The lower bound of 0 covers a box smaller than its margins.
  if (lineEdit()) lineEdit()->setGeometry(3, 3, std::max(width() - FButtonWidth - 8, 0), std::max(height() - 6, 0));
}

void TkzComboBox::showPopup() {
  // The handler runs before the popup opens, so it can still fill or change the items.
  if (OnDropDown) OnDropDown(this);
  FDroppedDown = true;
  QComboBox::showPopup();
  update();
}

void TkzComboBox::hidePopup() {
  QComboBox::hidePopup();
  FDroppedDown = false;
  update();
}

void TkzComboBox::resizeEvent(QResizeEvent* e) {
  QComboBox::resizeEvent(e);
  // Must follow the base class, whose own layout would otherwise have the last word on the edit's
  // position.
  PlaceEdit();
}

void TkzComboBox::changeEvent(QEvent* e) {
  QComboBox::changeEvent(e);
  if (e->type() == QEvent::ParentChange && FParentColor && parentWidget()) FParentCol = ControlColor(parentWidget());
  if (e->type() == QEvent::EnabledChange) update();
}

void TkzComboBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height(), bw = FButtonWidth;
  FillRect(p, {0, 0, w, h}, FColor);

  // The item area of the list styles: highlighted while focused and closed.
  if (FStyle != TComboBoxStyle::csDropDown && FStyle != TComboBoxStyle::csSimple) {
    const TRect item{3, 3, w - bw - 5, h - 3};
    const bool lit = hasFocus() && !FDroppedDown;
    FillRect(p, item, lit ? clHighlight : FColor);
    p.setFont(font());
    p.setPen(ToQColor(lit ? SystemColor(COLOR_HIGHLIGHTTEXT) : (isEnabled() ? clWindowText : clGray)));
    p.drawText(ToQRect(item.Inflated(-1, 0)), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, currentText());
    if (lit) FrameRect(p, item, clHighlight);
  } else if (FStyle == TComboBoxStyle::csDropDown && FDroppedDown) {
    TRect r = TRect{0, 0, w, h}.Inflated(-2, -2);
    r.Right = w - bw - 3;
    FrameRect(p, r, clWindow);
  }

  // Frame.
  TRect r{0, 0, w - bw - 1, h};
  if (FDrawBorder) {
    // The two left corner pixels take the parent's colour, which makes the frame look rounded
    // there.
    FillRect(p, {0, 0, 1, 1}, FParentCol);
    FillRect(p, {0, h - 1, 1, h}, FParentCol);
    DrawLine(p, r.Left + 1, r.Top, r.Right - 1, r.Top, FBorderColor);
    DrawLine(p, r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1, FBorderColor);
    DrawLine(p, r.Right - 1, r.Bottom - 1, r.Left, r.Bottom - 1, FBorderColor);
    DrawLine(p, r.Left, r.Top + 1, r.Left, r.Bottom - 1, FBorderColor);
    r = r.Inflated(-1, -1);
    FrameRect(p, r, FColor);
    r = r.Inflated(-1, -1);
    FrameRect(p, r, FColor);
    // These border pixels sit diagonally inside the two left corners, at (1, 1) and (1, h - 2).
    // They come after the FColor frames, which would paint over them.
    FillRect(p, {r.Left - 1, r.Top - 1, r.Left, r.Top}, FBorderColor);
    FillRect(p, {r.Left - 1, r.Bottom, r.Left, r.Bottom + 1}, FBorderColor);
  } else {
    for (int i = 0; i < 3; ++i) {
      FrameRect(p, r, FColor);
      r = r.Inflated(-1, -1);
    }
  }
  if (FStyle == TComboBoxStyle::csSimple) return;

  // Arrow button.
  const TRect button = ButtonRect().Inflated(1, 1);
  FillRect(p, button, FArrowBackgroundColor);
  FrameRect(p, button, FBorderColor);
  // At 145 by 21 the button starts at x = 132 and is 13 wide, so a = 132 and b = 9. The rows then
  // cover x 136..140, 137..139 and 138, centred in the button.
  const int a = button.Left + button.Width() / 2 - 6;
  const int b = button.Top + button.Height() / 2 - 1;
  auto triangle = [&](int dx, int dy, TColor color) {
    // Rows of five, three and one pixels; pointing up while dropped down.
    for (int row = 0; row < 3; ++row) {
      const int y = FDroppedDown ? b + 2 - row : b + row;
      FillRect(p, {a + 4 + row + dx, y + dy, a + 9 - row + dx, y + dy + 1}, color);
    }
  };
  if (isEnabled()) {
    triangle(0, 0, FArrowColor);
  } else {
    // The white copy, shifted by one pixel, goes first so that the grey one covers it except at
    // the lower right, giving an engraved look.
    triangle(1, 1, clWhite);
    triangle(0, 0, clGray);
  }
}

}  // namespace quillan::controls
