#pragma once

// What the device setup dialogs' widget tests check of their lists: each is a drop-down
// list, so typed text never becomes its text; and the serial lists of the dialogs that
// offer only the fifteen rates.

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

#include "controls/combo_box.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::device::ui::testing {

inline void ExpectListsRefuseTyping(QWidget& Dialog) {
  const auto lists = Dialog.findChildren<controls::TkzComboBox*>();
  ASSERT_FALSE(lists.isEmpty());
  for (controls::TkzComboBox* list : lists) {
    SCOPED_TRACE(list->count() > 0 ? list->itemText(list->count() - 1).toStdString() : std::string("(no items)"));
    EXPECT_EQ(list->Style(), controls::TComboBoxStyle::csDropDownList);
    EXPECT_FALSE(list->isEditable());
    const QString before = list->currentText();
    QTest::keyClicks(list, "~#~");
    EXPECT_EQ(list->currentText(), before);
  }
}

// "Comport n" and the fifteen rates, no blank custom one: a stored rate no item carries
// selects nothing.
inline void ExpectComportListsOfFifteenRates(TSerialGroup& Group) {
  ASSERT_EQ(Group.cbBaudRate->count(), 15);
  EXPECT_EQ(Group.cbBaudRate->itemText(0), "110");
  EXPECT_EQ(Group.cbBaudRate->itemText(14), "256000");
  EXPECT_EQ(Group.cbComPort->itemText(0), "Comport 1");
  Group.SetBaudRate(0);
  EXPECT_EQ(Group.cbBaudRate->currentIndex(), -1);
  Group.SetBaudRate(7);
  EXPECT_EQ(Group.cbBaudRate->currentText(), "9600");
}

}  // namespace quillan::plugins::device::ui::testing
