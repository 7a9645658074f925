/*
 * Edits a configuration that belongs to the caller. UpdateSettings stores its address and fills
 * the controls from it, and later handlers write through that pointer. The port, the Trim flags
 * and an import reach the configuration while the dialog is open; mode, log mode, serial settings
 * and description wait for btnOKClick. A row number serves both as tree index and as field index,
 * so ShowFields adds items in field order. At most one Trim editor is open, and whatever rebuilds
 * the tree cancels it first.
 */
#include "plugins/RTDQuill/ui/rtd_setup_dialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "contract/ui/setup_form.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/RTDQuill/itf_template.h"

namespace quillan::plugins::rtd::ui {

using device::ui::kModalOk;

namespace {

// Must agree with the order of the header labels in the constructor and with the column numbers in
// ShowRow.
constexpr int kTrimColumn = 3;

// The field tree's header through the plug-ins' shared painter.
class TFieldHeader final : public QHeaderView {
 public:
  explicit TFieldHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {}

 protected:
  void paintEvent(QPaintEvent* Event) override {
    {
      // The inner block destroys this painter before the base class opens its own on the same
      // viewport; Qt does not allow two active painters on one device.
      QPainter p(viewport());
      contract::ui::PaintTreeHeader(p, viewport()->rect(), false);
    }
    QHeaderView::paintEvent(Event);
  }
  void paintSection(QPainter* Painter, const QRect& Rect, int Section) const override {
    // The header uses one painter for its sections, so the pen set here must not leak into the
    // next one.
    Painter->save();
    Painter->setPen(Qt::black);
    Painter->drawText(Rect.adjusted(3, 0, -3, 0), Qt::AlignCenter,
                      model()->headerData(Section, Qt::Horizontal).toString());
    contract::ui::PaintTreeHeader(*Painter, Rect, true);
    Painter->restore();
  }
};

// Whatever is neither jRight nor jCenter shows as "L".
const char* JustifyText(TJustification Justify) { return Justify == jRight ? "R" : Justify == jCenter ? "C" : "L"; }

}  // namespace

TfrmSetup::TfrmSetup(QWidget* Owner) : TDeviceDialog("Daktronics RTD Quillan Setup", Owner, Qt::Tool) {
  resize(751, 409);
  auto* root = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();

  QGridLayout* settingsLayout = nullptr;
  auto* settings = device::ui::MakeGroup("Settings", this, settingsLayout);
  device::ui::AddModeRow(settingsLayout, 0, settings, {{&rbSerial, "Serial RS232"}, {&rbTCP, "TCP"}, {&rbUDP, "UDP"}});
  // The modes are the list's objects: a stored value outside them selects nothing.
  settingsLayout->addWidget(new QLabel("Data Logger:", settings), 1, 0);
  cbLogMode = device::ui::MakeList(settings);
  for (const auto& [text, mode] : {std::pair{"None", 0}, {"ASCII", 1}, {"HEX", 2}, {"Both", 3}}) cbLogMode->AddObject(text, mode);
  settingsLayout->addWidget(cbLogMode, 1, 1, 1, 3);
  left->addWidget(settings);

  groupTCP = new device::ui::TNetworkGroup(this);
  left->addWidget(groupTCP);
  groupSerial = new device::ui::TSerialGroup(this, device::ui::ComportListStyle());
  left->addWidget(groupSerial, 1);
  root->addLayout(left);

  auto* right = new QVBoxLayout();
  auto* description = new QHBoxLayout();
  description->addWidget(new QLabel("Description:", this));
  editDescription = new controls::TkzEdit(this);
  description->addWidget(editDescription, 1);
  right->addLayout(description);
  QVBoxLayout* fieldsLayout = nullptr;
  auto* fields = device::ui::MakeGroup("Fields", this, fieldsLayout);
  FieldTree = new QTreeWidget(fields);
  FieldTree->setHeader(new TFieldHeader(FieldTree));
  FieldTree->setHeaderLabels({"Name", "Start Byte", "Length", "Trim", "Justify", "Sample"});
  FieldTree->setRootIsDecorated(false);
  FieldTree->setTextElideMode(Qt::ElideRight);
  FieldTree->setStyleSheet("QTreeWidget { background: #C2C2C2; }");
  fieldsLayout->addWidget(FieldTree, 1);
  btnImport = new controls::TkzButton(fields);
  btnImport->SetCaption("Import ITF...");
  fieldsLayout->addWidget(btnImport, 0, Qt::AlignLeft);
  right->addWidget(fields, 1);
  device::ui::AddOkCancelButtons(this, right, btnOK, btnCancel, 0);  // btnOKClick closes it
  root->addLayout(right, 1);

  // Code that sets a radio button itself calls UpdateControls afterwards rather than relying on
  // this handler.
  for (auto* mode : {rbSerial, rbTCP, rbUDP}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  btnOK->OnClick = [this](QWidget*) { btnOKClick(); };
  btnImport->OnClick = [this](QWidget*) { btnImportClick(); };
  // The port is written into the edited configuration at every change.
  QObject::connect(groupTCP->spinPort, &QLineEdit::textChanged, this, [this](const QString&) {
    // FConfig is null until UpdateSettings has run, so earlier text changes are ignored.
    if (FConfig != nullptr) FConfig->NetPort = groupTCP->Port();
  });
  QObject::connect(FieldTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int Column) {
    if (Column == kTrimColumn) StartTrimEdit(FieldTree->indexOfTopLevelItem(Item));
  });
  rbSerial->SetChecked(true);
  UpdateControls();
}

void TfrmSetup::UpdateSettings(TRTDConfig& Config) {
  // Set before anything else, because ShowFields and the port handler work through the pointer.
  // Config must outlive its use by the form.
  FConfig = &Config;
  editDescription->setText(QString::fromStdString(Config.Description));
  ShowFields();
  // A mode that is neither TCP nor UDP shows as serial, and OK then stores sgmSerial.
  if (Config.Mode == sgmTCP)
    rbTCP->SetChecked(true);
  else if (Config.Mode == sgmUDP)
    rbUDP->SetChecked(true);
  else
    rbSerial->SetChecked(true);
  cbLogMode->setCurrentIndex(cbLogMode->IndexOfObject(Config.LogMode));
  groupSerial->SetSettings(Config.Serial);
  groupTCP->SetPort(Config.NetPort);
  UpdateControls();
  FieldTree->viewport()->update();
}

void TfrmSetup::UpdateControls() {
  const bool serial = rbSerial->Checked();
  groupSerial->SetGroupEnabled(serial);
  groupTCP->SetGroupEnabled(!serial);
  groupTCP->SetProtocolLabel(rbUDP->Checked() ? "UDP Port:" : "TCP Port:");
}

void TfrmSetup::ShowFields() {
  // Clearing the tree destroys the cell widgets, so the editor is dropped first or FTrimEditor
  // would dangle. A Trim value still being edited is lost.
  CancelTrimEdit();
  FieldTree->clear();
  if (FConfig == nullptr) return;
  for (int row = 0; row < FConfig->FieldCount(); ++row) {
    // The constructor appends the item to the tree, which gives it the index ShowRow looks up
    // next.
    auto* item = new QTreeWidgetItem(FieldTree);
    for (int column = 1; column <= 4; ++column) item->setTextAlignment(column, Qt::AlignCenter);
    ShowRow(row);
  }
}

void TfrmSetup::ShowRow(int Row) {
  QTreeWidgetItem* item = FieldTree->topLevelItem(Row);
  const TRTDField* field = FConfig != nullptr ? FConfig->GetField(Row) : nullptr;
  // The row has to exist in both the tree and the configuration; otherwise nothing is shown.
  if (item == nullptr || field == nullptr) return;
  item->setText(0, QString::fromStdString(field->Name));
  item->setText(1, QString::number(field->StartByte));
  item->setText(2, QString::number(field->Length));
  item->setText(3, field->Trim ? "yes" : "no");
  item->setText(4, JustifyText(field->Justify));
  item->setText(5, QString::fromStdString(field->Sample));
}

void TfrmSetup::btnOKClick() {
  // An open Trim box holds a value the configuration lacks; it is stored before the dialog closes.
  EndTrimEdit();
  if (FConfig != nullptr) {
    FConfig->Mode = rbSerial->Checked() ? sgmSerial : rbUDP->Checked() ? sgmUDP : sgmTCP;
    if (cbLogMode->currentIndex() >= 0) FConfig->LogMode = cbLogMode->Objects(cbLogMode->currentIndex()).toInt();
    groupSerial->GetSettings(FConfig->Serial);
    FConfig->Description = editDescription->text().toStdString();
  }
  // Ends exec with the code that RunRTDSetupDialog compares against.
  done(kModalOk);
}

void TfrmSetup::btnImportClick() {
  QFileDialog dialog(this, QString(), QString(), "ITF File (*.itf)");
  dialog.setDefaultSuffix("itf");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ImportITFFile(dialog.selectedFiles().front());
}

void TfrmSetup::ImportITFFile(const QString& Path) {
  if (FConfig == nullptr) return;
  ImportITF(Path.toStdString(), *FConfig);
  // Runs whatever the import achieved, so the form shows the configuration as the import left it.
  // Every control is reloaded, not just the field list.
  UpdateSettings(*FConfig);
}

bool TfrmSetup::StartTrimEdit(int Row) {
  CancelTrimEdit();
  QTreeWidgetItem* item = FieldTree->topLevelItem(Row);
  const TRTDField* field = FConfig != nullptr ? FConfig->GetField(Row) : nullptr;
  if (item == nullptr || field == nullptr) return false;
  // Created without a parent; setItemWidget below hands it to the tree, which then owns it.
  FTrimEditor = device::ui::MakeCheck("Trim", nullptr);
  FTrimEditor->SetChecked(field->Trim);
  FTrimEditor->installEventFilter(this);
  FTrimRow = Row;
  FieldTree->setItemWidget(item, kTrimColumn, FTrimEditor);
  // The box needs the focus: keys reach the event filter through it, and losing it is what ends
  // the edit.
  FTrimEditor->setFocus();
  return true;
}

void TfrmSetup::EndTrimEdit() {
  if (FTrimEditor == nullptr) return;
  if (TRTDField* field = FConfig != nullptr ? FConfig->GetField(FTrimRow) : nullptr) field->Trim = FTrimEditor->Checked();
  // CancelTrimEdit resets FTrimRow to -1, so the row is kept for the repaint after it.
  const int row = FTrimRow;
  CancelTrimEdit();
  ShowRow(row);
}

void TfrmSetup::CancelTrimEdit() {
  if (FTrimEditor == nullptr) return;
  // Filter and pointer go before the widget is removed. Removing a focused box can send FocusOut,
  // which would otherwise enter EndTrimEdit and store the value that Esc is meant to drop.
  FTrimEditor->removeEventFilter(this);
  FTrimEditor = nullptr;  // the tree deletes it later: this may run inside its own event
  if (QTreeWidgetItem* item = FieldTree->topLevelItem(FTrimRow)) FieldTree->removeItemWidget(item, kTrimColumn);
  FTrimRow = -1;
}

bool TfrmSetup::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FTrimEditor && FTrimEditor != nullptr) {
    if (Event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(Event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EndTrimEdit();
        FieldTree->setFocus();
        // Consuming the key keeps it from the dialog, where Enter could press a default button and
        // Esc would close the form.
        return true;
      }
      if (key == Qt::Key_Escape) {
        CancelTrimEdit();
        FieldTree->setFocus();
        return true;
      }
    } else if (Event->type() == QEvent::FocusOut) {
      EndTrimEdit();
      // The value is stored, but the box still has to process its own loss of focus.
      return false;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

bool RunRTDSetupDialog(TRTDConfig& Config) {
  if (!device::ui::HasWindowSystem()) return false;
  TfrmSetup form(device::ui::ActiveWindow());
  // Config is edited in place: after a false result it may already hold a new port, Trim flags or
  // imported fields. A caller that must be able to undo these passes a copy.
  form.UpdateSettings(Config);
  return form.exec() == kModalOk;
}

}  // namespace quillan::plugins::rtd::ui
