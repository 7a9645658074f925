#pragma once

// What every device setup dialog's widget test checks of its lists: each is a drop-down
// list, so typed text never becomes its text.

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

#include "controls/combo_box.h"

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

}  // namespace quillan::plugins::device::ui::testing
