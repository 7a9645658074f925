#pragma once

// The window tests' common set-up: the offscreen application, a private configuration
// folder (registry and autostart), and the test host.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/tests/widget_test_support.h"
#include "server/ui/tests/test_source_host.h"

namespace quillan::server::ui::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls::testing::App();
    char tmpl[] = "/tmp/quillan-ui-XXXXXX";
    FDir = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
    ASSERT_TRUE(Host.Loaded());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  const std::string& Dir() const { return FDir; }

  TTestSourceHost Host;

 private:
  std::string FDir;
};

// Row texts of a tree widget's column, top to bottom.
inline std::vector<std::string> ColumnTexts(QTreeWidget* Tree, int Column) {
  std::vector<std::string> out;
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) out.push_back(Tree->topLevelItem(i)->text(Column).toStdString());
  return out;
}

}  // namespace quillan::server::ui::testing
