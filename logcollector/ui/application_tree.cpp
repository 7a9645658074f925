/*
 * Shows the applications in a flat three-column list and paints the header and cells itself. The
 * tree installs its own header and cell delegate when it is built; Qt then calls their paint
 * methods whenever something must be redrawn. Fill replaces the rows with the current applications
 * and may be called again at any time.
 */
#include "logcollector/ui/application_tree.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "contract/ui/setup_form.h"

namespace quillan::logcollector::ui {

namespace {

// The header draws its background; the captions are drawn over it.
class TApplicationHeader : public QHeaderView {
 public:
  explicit TApplicationHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {}

 protected:
  void paintEvent(QPaintEvent* Event) override {
    {
      // The braces end this painter before the base class opens its own on the same viewport; a
      // widget can have only one active painter at a time.
      QPainter background(viewport());
      contract::ui::PaintTreeHeader(background, viewport()->rect(), false);
    }
    // The base class calls paintSection for each visible section, so the captions land on the
    // background just drawn.
    QHeaderView::paintEvent(Event);
  }
  // Does not call the base method, whose style would draw its own section over the background.
  void paintSection(QPainter* Painter, const QRect& Rect, int Section) const override {
    Painter->save();
    Painter->setPen(palette().color(QPalette::WindowText));
    Painter->drawText(Rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      model()->headerData(Section, Qt::Horizontal).toString());
    contract::ui::PaintTreeHeader(*Painter, Rect, true);
    Painter->restore();
  }
};

// Cells: the text in the tree's font on a transparent background, 2 pixels in from either
// side, with grid lines.
class TCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    Painter->save();
    if (Option.state & QStyle::State_Selected) Painter->fillRect(Option.rect, Option.palette.highlight());
    Painter->setPen(Option.palette.color(Option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                               : QPalette::Text));
    const QRect text = Option.rect.adjusted(2, 0, -2, 0);
    // The text is cut to the width left inside the margins: a column of 100 pixels leaves 96, and
    // a longer version ends in an ellipsis.
    Painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      Option.fontMetrics.elidedText(Index.data().toString(), Qt::ElideRight, text.width()));
    Painter->setPen(Option.palette.color(QPalette::Mid));
    // Each cell draws only its bottom and right edge; the cells above and to the left supply the
    // other two.
    Painter->drawLine(Option.rect.bottomLeft(), Option.rect.bottomRight());
    Painter->drawLine(Option.rect.topRight(), Option.rect.bottomRight());
    Painter->restore();
  }
};

}  // namespace

TApplicationTree::TApplicationTree(QWidget* Parent) : QTreeWidget(Parent) {
  // The header comes first, since the widths below are stored in it and would be lost with a
  // replaced one. The columns must exist before they can be resized.
  setHeader(new TApplicationHeader(this));
  setColumnCount(3);
  setHeaderLabels({"Application", "Version", "Folder"});
  header()->resizeSection(0, 300);
  header()->resizeSection(1, 100);
  header()->resizeSection(2, 627);
  setRootIsDecorated(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setItemDelegate(new TCellDelegate(this));
}

void TApplicationTree::Fill(const TApplications& Apps) {
  clear();
  for (int i = 0; i < Apps.Count(); ++i) {
    const TvoApplication& app = Apps.GetItem(i);
    auto* row = new QTreeWidgetItem(this, {QString::fromStdString(app.FName), QString::fromStdString(app.FVersion),
                                           QString::fromStdString(app.FFolder)});
    // Keeps the row's index in Apps, which is valid only as long as that list is unchanged.
    row->setData(0, Qt::UserRole, i);
  }
}

}  // namespace quillan::logcollector::ui
