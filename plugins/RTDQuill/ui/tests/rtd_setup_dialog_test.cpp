// The RTD setup dialog offscreen: the enabling rule and port label, the port written at
// once, the Trim editor (Enter, Esc, focus leaving), the ITF import, and OK with lists
// left without a selection.
#include "plugins/RTDQuill/ui/rtd_setup_dialog.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "platform/tests/serial_test_support.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/DeviceKit/ui/tests/dialog_lists.h"

namespace quillan::plugins::rtd::ui {
namespace {

using controls::testing::App;

// Two fields with values that differ from the defaults the tests look for. Recalc derives the
// start bytes: Clock is 5 long, so Home begins at 5, as the first test checks.
TRTDConfig Sample() {
  TRTDConfig c;
  c.Mode = sgmTCP;
  c.NetPort = 5000;
  c.LogMode = 2;
  c.Serial.Port = 4;
  // A position in the baud rate list, not a rate: 13 shows as 115200.
  c.Serial.BaudRate = 13;
  c.Description = "Main";
  TRTDField clock;
  clock.Name = "Clock";
  clock.Length = 5;
  clock.Justify = jRight;
  clock.Sample = "12:00";
  c.AddField(clock);
  TRTDField home;
  home.Name = "Home";
  home.Length = 3;
  home.Trim = true;
  c.AddField(home);
  c.Recalc();
  return c;
}

// sendEvent delivers at once, so the dialog's event filter has finished when this returns. The
// editor survives its own key event because its deletion is deferred.
void Key(QWidget* Target, int KeyCode) {
  QKeyEvent press(QEvent::KeyPress, KeyCode, Qt::NoModifier);
  QApplication::sendEvent(Target, &press);
}

TEST(RTDSetupDialog, ListsTreeAndEnabling) {
  App();
  TRTDConfig c = Sample();
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "Daktronics RTD Quillan Setup");
  EXPECT_EQ(form.groupSerial->cbComPort->itemText(0), "Comport 1");
  EXPECT_EQ(form.groupSerial->cbBaudRate->itemText(0), "110");
  form.UpdateSettings(c);
  EXPECT_TRUE(form.rbTCP->Checked());
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "TCP Port:");
  EXPECT_FALSE(form.groupSerial->cbBaudRate->isEnabled());
  EXPECT_TRUE(form.groupTCP->spinPort->isEnabled());
  EXPECT_EQ(form.groupSerial->cbBaudRate->currentText(), "115200");
  EXPECT_EQ(form.cbLogMode->currentText(), "HEX");
  ASSERT_EQ(form.FieldTree->topLevelItemCount(), 2);
  const QTreeWidgetItem* clock = form.FieldTree->topLevelItem(0);
  EXPECT_EQ(clock->text(0), "Clock");
  // Home follows Clock's five characters, so its start byte is 5.
  EXPECT_EQ(form.FieldTree->topLevelItem(1)->text(1), "5");
  EXPECT_EQ(clock->text(3), "no");
  EXPECT_EQ(clock->text(4), "R");
  EXPECT_EQ(clock->text(5), "12:00");

  // The button is set from code rather than clicked, so the test applies the enabling rule itself.
  form.rbUDP->SetChecked(true);
  form.UpdateControls();
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "UDP Port:");
  EXPECT_FALSE(form.groupSerial->cbComPort->isEnabled());
  form.rbSerial->SetChecked(true);
  form.UpdateControls();
  EXPECT_TRUE(form.groupSerial->cbComPort->isEnabled());
  EXPECT_FALSE(form.groupTCP->spinPort->isEnabled());

  // The port spin writes the edited copy at once, before OK.
  form.groupTCP->spinPort->SetValue(6001);
  EXPECT_EQ(c.NetPort, 6001);
}

TEST(RTDSetupDialog, TrimEditorEnterEscAndFocusLeaving) {
  App();
  TRTDConfig c = Sample();
  TfrmSetup form;
  form.UpdateSettings(c);

  ASSERT_TRUE(form.StartTrimEdit(0));
  ASSERT_NE(form.TrimEditor(), nullptr);
  EXPECT_EQ(form.TrimEditor()->Caption(), "Trim");
  EXPECT_FALSE(form.TrimEditor()->Checked());
  form.TrimEditor()->SetChecked(true);
  Key(form.TrimEditor(), Qt::Key_Return);
  EXPECT_EQ(form.TrimEditor(), nullptr);
  EXPECT_TRUE(c.GetField(0)->Trim);
  EXPECT_EQ(form.FieldTree->topLevelItem(0)->text(3), "yes");

  ASSERT_TRUE(form.StartTrimEdit(1));
  form.TrimEditor()->SetChecked(false);
  Key(form.TrimEditor(), Qt::Key_Escape);
  EXPECT_EQ(form.TrimEditor(), nullptr);
  // Home starts with Trim set; Esc has to leave that value although the box was unchecked.
  EXPECT_TRUE(c.GetField(1)->Trim);

  ASSERT_TRUE(form.StartTrimEdit(1));
  form.TrimEditor()->SetChecked(false);
  // A hand-made event reaches the filter without depending on a real, active window.
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(form.TrimEditor(), &out);
  EXPECT_EQ(form.TrimEditor(), nullptr);
  EXPECT_FALSE(c.GetField(1)->Trim);
  EXPECT_EQ(form.FieldTree->topLevelItem(1)->text(3), "no");
  QApplication::processEvents();  // the editors' deferred deletion

  // The sample has rows 0 and 1 only; a row without a field must refuse an editor.
  EXPECT_FALSE(form.StartTrimEdit(2));
}

TEST(RTDSetupDialog, ImportShowsTheTemplateWithStartBytesZero) {
  App();
  platform::testing::TTempDir dir;
  const std::string path = dir.Path + "/board.itf";
  // FIELD1 has no NAME line, so its section name is expected as the field name below, while FIELD2
  // brings its own.
  std::ofstream(path) << "[TEMPLATE]\nDESCRIPTION=Board\nNUMFIELDS=2\n[FIELD1]\nLENGTH=4\n[FIELD2]\nNAME=Period\nLENGTH=1\n";
  TRTDConfig c = Sample();
  TfrmSetup form;
  form.UpdateSettings(c);
  form.ImportITFFile(QString::fromStdString(path));
  EXPECT_EQ(form.editDescription->text(), "Board");
  ASSERT_EQ(form.FieldTree->topLevelItemCount(), 2);
  EXPECT_EQ(form.FieldTree->topLevelItem(0)->text(0), "FIELD1");
  EXPECT_EQ(form.FieldTree->topLevelItem(1)->text(1), "0");  // until OK applies it
  // A file that cannot be found still empties the field list and the description, rather than
  // leaving the previous import on show.
  form.ImportITFFile(QString::fromStdString(dir.Path + "/missing.itf"));
  EXPECT_EQ(form.FieldTree->topLevelItemCount(), 0);
  EXPECT_EQ(form.editDescription->text(), "");
}

TEST(RTDSetupDialog, OkWritesTheListsAndKeepsValuesOfListsWithoutSelection) {
  App();
  TRTDConfig c = Sample();
  TfrmSetup form;
  form.UpdateSettings(c);
  // UpdateControls is not needed here, since btnOKClick reads the radio buttons directly.
  form.rbUDP->SetChecked(true);
  // Index -1 clears the selection. Port, baud rate and log mode must then keep the sample's 4, 13
  // and 2, while parity, which has a selection, is written as 2.
  form.groupSerial->cbComPort->setCurrentIndex(-1);
  form.groupSerial->cbBaudRate->setCurrentIndex(-1);
  form.cbLogMode->setCurrentIndex(-1);
  form.groupSerial->cbParity->setCurrentIndex(2);
  form.editDescription->setText("Renamed");
  form.btnOKClick();
  // The numeric value of kModalOk, the code btnOKClick passes to done.
  EXPECT_EQ(form.result(), 1);
  EXPECT_EQ(c.Mode, sgmUDP);
  EXPECT_EQ(c.Serial.Port, 4);
  EXPECT_EQ(c.Serial.BaudRate, 13);
  EXPECT_EQ(c.LogMode, 2);
  EXPECT_EQ(c.Serial.Parity, 2);
  EXPECT_EQ(c.Description, "Renamed");
}

TEST(RTDSetupDialog, ListsRefuseTyping) {
  App();
  // No configuration is given, so this also covers a form whose FConfig is still null.
  TfrmSetup form;
  device::ui::testing::ExpectListsRefuseTyping(form);
}

}  // namespace
}  // namespace quillan::plugins::rtd::ui
