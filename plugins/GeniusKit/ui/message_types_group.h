#pragma once

// The "Connection Parameters" group of both Genius setup dialogs: a check list of the twelve
// message types and the two explanatory labels.

#include <QString>
#include <string>

#include "controls/group_box.h"
#include "platform/export.h"

class QListWidget;

namespace quillan::plugins::genius::ui {

class QUILLAN_API TMessageTypesGroup : public controls::TkzGroupBox {
 public:
  explicit TMessageTypesGroup(QWidget* Owner);
  // Checks each entry whose code (the text before its first ":") is among the comma parts.
  void SetTypes(const std::string& Types);
  // The codes of the checked entries in list order, joined by commas.
  std::string Types() const;

  QListWidget* List;
};

}  // namespace quillan::plugins::genius::ui
