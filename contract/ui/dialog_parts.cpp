/*
 * Builds the common pieces of settings dialogs from small makers that set a caption or range and
 * hand back the new control. The group and button row functions combine those makers and return
 * the controls, partly through reference parameters, so that the caller can attach handlers. For
 * name/value lists, FillPairRows copies the pairs into a table and ConnectPairEdits carries cell
 * edits back, matching table row to list index. That match must hold whenever the user can edit,
 * so rows and pairs have to be added and removed together.
 */
#include "contract/ui/dialog_parts.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace quillan::contract::ui {

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

}  // namespace

controls::TkzCheckBox* MakeCheckBox(const QString& Caption, QWidget* Parent) {
  auto* c = new controls::TkzCheckBox(Parent);
  c->SetCaption(Caption);
  return c;
}

controls::TkzRadioButton* MakeRadioButton(const QString& Caption, QWidget* Parent) {
  auto* r = new controls::TkzRadioButton(Parent);
  r->SetCaption(Caption);
  return r;
}

controls::TkzSpinEditInteger* MakeSpinEdit(int Min, int Max, QWidget* Parent) {
  auto* s = new controls::TkzSpinEditInteger(Parent);
  s->SetMinValue(Min);
  s->SetMaxValue(Max);
  return s;
}

controls::TkzButton* MakeButton(const QString& Caption, QWidget* Parent) {
  auto* b = new controls::TkzButton(Parent);
  b->SetCaption(Caption);
  b->setMinimumSize(75, 25);
  return b;
}

controls::TkzGroupBox* MakeGroupBox(const QString& Caption, QWidget* Parent) {
  auto* g = new controls::TkzGroupBox(Parent);
  g->SetCaption(Caption);
  return g;
}

std::pair<controls::TkzGroupBox*, QFormLayout*> MakeFormGroup(const QString& Caption, QWidget* Parent) {
  auto* group = MakeGroupBox(Caption, Parent);
  auto* form = new QFormLayout(group);
  form->setContentsMargins(8, 20, 8, 8);
  return {group, form};
}

std::pair<controls::TkzButton*, controls::TkzButton*> AddButtonPair(QBoxLayout* Layout, QWidget* Parent,
                                                                    const QString& First, const QString& Second) {
  auto* row = new QHBoxLayout;
  auto* first = MakeButton(First, Parent);
  auto* second = MakeButton(Second, Parent);
  // The stretch comes first and takes the spare width, which pushes both buttons to the right.
  row->addStretch();
  row->addWidget(first);
  row->addWidget(second);
  Layout->addLayout(row);
  return {first, second};
}

QTableWidget* AddListGroup(QWidget* Page, QLayout* Layout, const QString& Caption, const QStringList& Columns,
                           controls::TkzButton*& Add, controls::TkzButton*& Delete) {
  auto* group = MakeGroupBox(Caption, Page);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->setContentsMargins(8, 20, 8, 8);
  auto* list = new QTableWidget(0, static_cast<int>(Columns.size()), group);
  list->setHorizontalHeaderLabels(Columns);
  list->verticalHeader()->hide();
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  groupLayout->addWidget(list);
  std::tie(Add, Delete) = AddButtonPair(groupLayout, group, "Add", "Delete");
  Layout->addWidget(group);
  return list;
}

void AddOkCancelRow(QDialog* Dialog, QBoxLayout* Layout, controls::TkzButton*& OK, controls::TkzButton*& Cancel) {
  std::tie(OK, Cancel) = AddButtonPair(Layout, Dialog, "&OK", "&Cancel");
  OK->OnClick = [Dialog](QWidget*) { Dialog->accept(); };
  Cancel->OnClick = [Dialog](QWidget*) { Dialog->reject(); };
}

// Tree needs at least two columns: names go in column 0 and values in column 1. The table owns the
// new items and deletes those they replace.
void FillPairRows(QTableWidget* Tree, const TNameValuePairs& List) {
  // setItem would otherwise emit itemChanged, and a handler from ConnectPairEdits would write to
  // the list while it is being read.
  QSignalBlocker block(Tree);
  Tree->setRowCount(static_cast<int>(List.Count()));
  int row = 0;
  for (const auto& pair : List.Items()) {
    Tree->setItem(row, 0, new QTableWidgetItem(Q(pair->Name)));
    Tree->setItem(row, 1, new QTableWidgetItem(Q(pair->Value)));
    ++row;
  }
}

// List is captured by reference. Tree is also the context object, so the connection ends when Tree
// is destroyed. Call this once per table, as each call adds another handler.
void ConnectPairEdits(QTableWidget* Tree, TNameValuePairs& List) {
  QObject::connect(Tree, &QTableWidget::itemChanged, Tree, [&List](QTableWidgetItem* Item) {
    // A row with no pair behind it is ignored: with two pairs, an edit in row 2 changes nothing.
    if (Item->row() < 0 || Item->row() >= static_cast<int>(List.Count())) return;
    auto& pair = List.Item(static_cast<std::size_t>(Item->row()));
    (Item->column() == 0 ? pair.Name : pair.Value) = S(Item->text());
  });
}

std::vector<int> SelectedRows(QTableWidget* Tree) {
  std::vector<int> rows;
  for (const auto& range : Tree->selectedRanges())
    for (int r = range.topRow(); r <= range.bottomRow(); ++r) rows.push_back(r);
  // Sorting through reverse iterators gives descending order and puts equal rows side by side,
  // which unique needs. Ranges 1-2 and 2-4 collect 1, 2, 2, 3, 4, become 4, 3, 2, 2, 1 and end as
  // 4, 3, 2, 1.
  std::sort(rows.rbegin(), rows.rend());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace quillan::contract::ui
