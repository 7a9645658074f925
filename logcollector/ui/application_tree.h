#pragma once

// The list of detected applications: one row per application with its name, version and
// folder, grid lines, rows selected whole, the header background drawn by the plug-ins'
// header painter.

#include <QTreeWidget>

#include "logcollector/engine/applications.h"
#include "platform/export.h"

namespace quillan::logcollector::ui {

class QUILLAN_API TApplicationTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TApplicationTree(QWidget* Parent = nullptr);
  void Fill(const TApplications& Apps);
};

}  // namespace quillan::logcollector::ui
