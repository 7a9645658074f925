// The GSIS dialog offscreen: the settings shown, OK hands back trimmed edits and the
// switches, Cancel nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "plugins/GSISQuill/ui/gsis_config_dialog.h"

namespace quillan::plugins::gsis::ui {
namespace {

// QApplication keeps references to argc and argv, so they must live as long as it does; statics
// ensure that, and allow one instance for the process.
QApplication& App() {
  static int argc = 1;
  static char name[] = "gsis_dialog_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

TEST(GSISDialog, ExecuteTrimsAndCancelKeeps) {
  App();
  TfrmGSISConfig form;
  EXPECT_EQ(form.windowTitle(), "GSIS Quill - Configuration");
  EXPECT_EQ(form.size(), QSize(560, 163));
  TGSISSettings s;
  s.Path = ".\\Private$\\q";
  s.Label = "stats";
  // Execute blocks in its own event loop, so the edits and the click are queued first and run once
  // that loop turns.
  QTimer::singleShot(0, &form, [&] {
    EXPECT_EQ(form.editLabel->text(), "stats");
    EXPECT_TRUE(form.cbCacheResults->isChecked());
    form.editPath->setText("  .\\Private$\\other  ");
    form.editLabel->setText("\tlive ");
    form.cbWrap->setChecked(true);
    form.cbCacheResults->setChecked(false);
    form.buttOk->click();
  });
  ASSERT_TRUE(form.Execute(s));
  EXPECT_EQ(s.Path, ".\\Private$\\other");
  EXPECT_EQ(s.Label, "live");
  EXPECT_TRUE(s.Wrap);
  EXPECT_FALSE(s.CacheResults);

  TfrmGSISConfig again;
  // Cancel follows a real edit here, so an unconditional write back would show up as "changed" in
  // s.Label instead of "live".
  QTimer::singleShot(0, &again, [&] {
    again.editLabel->setText("changed");
    again.buttCancel->click();
  });
  EXPECT_FALSE(again.Execute(s));
  EXPECT_EQ(s.Label, "live");
}

}  // namespace
}  // namespace quillan::plugins::gsis::ui
