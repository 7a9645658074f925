#pragma once

// The grids of the NBA windows: rows of typed texts sorted by a header click, under the
// plug-ins' shared header painter.

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <vector>

namespace quillan::plugins::nba::ui {

// vtExact compares texts ordinally (the match dialog's "ID").
enum TValueType { vtString, vtNumber, vtExact };

struct TNodeData {
  QStringList FValues;
  std::vector<TValueType> FTypes;
  void AddValue(const QString& Value, TValueType Type);
  QString GetValue(int Index) const;  // empty beyond the last
  // < 0, 0, > 0 by Column, typed by Row1's cell.
  static int CompareValues(const TNodeData& Row1, const TNodeData& Row2, int Column);
};

class TNodeItem : public QTreeWidgetItem {
 public:
  explicit TNodeItem(TNodeData Data);
  const TNodeData& Data() const { return FData; }
  bool operator<(const QTreeWidgetItem& Other) const override;

 private:
  TNodeData FData;
};

// A sortable grid with the given columns; Color fills the rows when not 0 (a TColor).
QTreeWidget* MakeGrid(QWidget* Parent, const QStringList& Columns, std::uint32_t Color = 0);
QColor FromTColor(std::uint32_t Color);
// The cell texts of a grid's rows in view order (for the tests and the log).
std::vector<QStringList> GridRows(const QTreeWidget* Grid);

}  // namespace quillan::plugins::nba::ui
