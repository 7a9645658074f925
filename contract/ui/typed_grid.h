#pragma once

// The grids of the plug-ins' status windows and match dialogs: rows of typed texts sorted
// by a header click, under the plug-ins' shared header painter.

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <vector>

#include "platform/export.h"

namespace quillan::contract::ui {

// vtNumber compares numbers (0 when a text is none), vtExact texts ordinally, vtString
// texts ignoring case.
enum TValueType { vtString, vtNumber, vtExact };

struct QUILLAN_API TNodeData {
  QStringList FValues;
  std::vector<TValueType> FTypes;
  void AddValue(const QString& Value, TValueType Type);
  QString GetValue(int Index) const;  // empty beyond the last
  // < 0, 0, > 0 by Column, typed by Row1's cell.
  static int CompareValues(const TNodeData& Row1, const TNodeData& Row2, int Column);
};

class QUILLAN_API TNodeItem : public QTreeWidgetItem {
 public:
  explicit TNodeItem(TNodeData Data);
  const TNodeData& Data() const { return FData; }
  bool operator<(const QTreeWidgetItem& Other) const override;

 private:
  TNodeData FData;
};

// A sortable grid with the given columns; Color fills the rows when not 0 (a TColor).
QUILLAN_API QTreeWidget* MakeGrid(QWidget* Parent, const QStringList& Columns, std::uint32_t Color = 0);
// The cell texts of a grid's rows in view order (for the tests and the log).
QUILLAN_API std::vector<QStringList> GridRows(const QTreeWidget* Grid);

}  // namespace quillan::contract::ui
