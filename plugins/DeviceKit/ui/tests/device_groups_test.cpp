// The device dialogs' shared groups offscreen: the serial lists in both wordings, a stored
// value no item carries, and lists that refuse typing.
#include "plugins/DeviceKit/ui/device_groups.h"

#include <QGridLayout>

#include <gtest/gtest.h>

#include "controls/tests/widget_test_support.h"
#include "plugins/DeviceKit/ui/tests/dialog_lists.h"

namespace quillan::plugins::device::ui {
namespace {

using controls::testing::App;

TEST(DeviceGroups, SerialListsInBothWordings) {
  App();
  QWidget owner;
  TSerialGroup blank(&owner);
  ASSERT_EQ(blank.cbBaudRate->count(), 16);
  EXPECT_EQ(blank.cbBaudRate->itemText(0), " ");
  EXPECT_EQ(blank.cbComPort->itemText(6), "COM Port 7");
  TSerialGroup rates(&owner, ComportListStyle());
  testing::ExpectComportListsOfFifteenRates(rates);
  TSerialSettings s;
  s.BaudRate = 0;  // the custom rate: no item carries it
  rates.SetSettings(s);
  TSerialSettings out;
  out.BaudRate = 12;
  rates.GetSettings(out);
  EXPECT_EQ(out.BaudRate, 12);  // a list without a selection keeps the value
}

TEST(DeviceGroups, ListsRefuseTyping) {
  App();
  QWidget owner;
  auto* layout = new QGridLayout(&owner);
  new TSerialGroup(&owner);
  AddLogModeRow(layout, 0, &owner);
  MakeList(&owner)->addItems({"One", "Two"});
  testing::ExpectListsRefuseTyping(owner);
}

}  // namespace
}  // namespace quillan::plugins::device::ui
