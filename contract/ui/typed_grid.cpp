/*
 * Builds tree grids whose rows sort by typed cells. MakeGrid sets up the widget; a TNodeItem shows
 * the texts of its TNodeData and answers the tree's comparisons through CompareValues. A header
 * click makes the tree sort its items, which calls operator< with the clicked column. GridRows
 * reads the shown texts back in their current order.
 */
#include "contract/ui/typed_grid.h"

#include <QHeaderView>

#include "contract/ui/setup_form.h"
#include "controls/paint_tools.h"

namespace quillan::contract::ui {

namespace {

double Number(const QString& Text) {
  // Blanks around the number are ignored, and text that is no number counts as 0, so "n/a" sorts
  // level with "0" and after "-1".
  bool ok = false;
  const double v = Text.trimmed().toDouble(&ok);
  return ok ? v : 0;
}

}  // namespace

void TNodeData::AddValue(const QString& Value, TValueType Type) {
  FValues.push_back(Value);
  FTypes.push_back(Type);
}

QString TNodeData::GetValue(int Index) const {
  return Index >= 0 && Index < FValues.size() ? FValues[Index] : QString();
}

int TNodeData::CompareValues(const TNodeData& Row1, const TNodeData& Row2, int Column) {
  if (Column < 0) Column = 0;
  // Only Row1's length is checked. A shorter Row2 yields an empty text from GetValue, which a
  // number column then counts as 0.
  if (Column >= static_cast<int>(Row1.FTypes.size())) return 0;
  const QString a = Row1.GetValue(Column), b = Row2.GetValue(Column);
  switch (Row1.FTypes[Column]) {
    case vtNumber: {
      const double x = Number(a), y = Number(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case vtExact:
      return QString::compare(a, b, Qt::CaseSensitive);
    default:
      return QString::compare(a, b, Qt::CaseInsensitive);
  }
}

TNodeItem::TNodeItem(TNodeData Data) : FData(std::move(Data)) {
  // Sorting reads FData and not the shown texts, so a later setText changes the display but not
  // the order.
  for (int i = 0; i < FData.FValues.size(); ++i) setText(i, FData.FValues[i]);
}

bool TNodeItem::operator<(const QTreeWidgetItem& Other) const {
  const auto* other = dynamic_cast<const TNodeItem*>(&Other);
  // An item outside a tree has no sort column, and another item class has no typed values.
  if (other == nullptr || treeWidget() == nullptr) return QTreeWidgetItem::operator<(Other);
  return TNodeData::CompareValues(FData, other->FData, treeWidget()->sortColumn()) < 0;
}

QTreeWidget* MakeGrid(QWidget* Parent, const QStringList& Columns, std::uint32_t Color) {
  auto* tree = new QTreeWidget(Parent);
  auto* header = new contract::ui::TTreeHeaderView(tree, {.BackgroundPerSection = true});
  header->setSectionsClickable(true);  // a click sorts
  tree->setHeader(header);
  tree->setHeaderLabels(Columns);
  tree->setRootIsDecorated(false);
  tree->setUniformRowHeights(true);
  tree->setSortingEnabled(true);
  tree->sortByColumn(-1, Qt::AscendingOrder);  // list order until a header click
  if (Color != 0) {
    QPalette palette = tree->palette();
    palette.setColor(QPalette::Base, controls::ToQColor(Color));
    tree->setPalette(palette);
  }
  return tree;
}

std::vector<QStringList> GridRows(const QTreeWidget* Grid) {
  std::vector<QStringList> rows;
  for (int i = 0; i < Grid->topLevelItemCount(); ++i) {
    QStringList cells;
    const auto* item = Grid->topLevelItem(i);
    for (int c = 0; c < Grid->columnCount(); ++c) cells << item->text(c);
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace quillan::contract::ui
