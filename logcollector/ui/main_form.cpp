/*
 * Connects the window's controls to one TCollectLog engine, which does the collecting, the upload
 * and the time check and reports back through callbacks. The constructor builds the controls,
 * creates the engine, shows its settings, and from then on passes changes the other way.
 * ApplySettings copies the fields to the engine before a collection and at the end. Collecting
 * yields an archive, and its name in the engine decides whether Upload is enabled. The work runs
 * on the calling thread, so the window does not react until it is done.
 */
#include "logcollector/ui/main_form.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/skinned_scroll_bar.h"
#include "controls/spin_edit.h"
#include "foundation/version_info.h"
#include "logcollector/ui/application_tree.h"
#include "logcollector/ui/ftp_password_form.h"

namespace quillan::logcollector::ui {

namespace {

// Both directions use UTF-8, so letters outside ASCII survive the way to the engine and back.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

controls::TkzButton* MakeButton(const QString& Caption, QWidget* Parent) {
  auto* b = new controls::TkzButton(Parent);
  b->SetCaption(Caption);
  b->setFixedHeight(27);
  return b;
}

// A group box whose contents stand below its caption.
controls::TvoGroupBox* MakeGroup(const QString& Caption, QWidget* Parent, QLayout* Contents) {
  auto* box = new controls::TvoGroupBox(Parent);
  box->SetCaption(Caption);
  Contents->setContentsMargins(10, 24, 10, 10);
  // The box takes over the layout, and the controls in it, created as children of the form, become
  // children of the box.
  box->setLayout(Contents);
  return box;
}

// The hourglass for the life of the object.
struct TWaitCursor {
  // Qt keeps override cursors on a stack, so each set needs its own restore. The destructor does
  // this on an early return or an exception as well.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The order matters: the controls must exist before the engine, whose callbacks write to the memo
// and the bar and may do so while it is being built.
TMainForm::TMainForm(TCollectLogOptions Options, QWidget* Parent) : QWidget(Parent) {
  BuildControls();
  setWindowTitle(Q("Vorpane Log Collector - " + foundation::GetVersionText("v")));
  kzMemo1->Clear();
  lblHost->clear();
  lblIP->clear();
  editTime->clear();

  // Dialogs and the folder view are called through members, so a caller can replace them after
  // construction and run the form without real windows.
  ShowError = [this](const QString& Text) { QMessageBox::critical(this, windowTitle(), Text); };
  ShowInformation = [this](const QString& Text) { QMessageBox::information(this, windowTitle(), Text); };
  AskYesCancel = [this](const QString& Text) {
    // Closing the box or pressing Escape counts as Cancel.
    return QMessageBox::critical(this, windowTitle(), Text, QMessageBox::Yes | QMessageBox::Cancel) ==
           QMessageBox::Yes;
  };
  RunPasswordDialog = [](TFTPPasswordForm& Dialog) { return Dialog.exec() == QDialog::Accepted; };
  OpenFolder = [](const std::string& Folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(Q(Folder))); };

  FLogCollector = std::make_unique<TCollectLog>(
      [this](const std::string& Msg) { kzMemo1->Editor()->appendPlainText(Q(Msg)); },
      [this](int Value) {
        // A negative value fills the bar, whatever its maximum is at the time.
        Progress->setValue(Value < 0 ? Progress->maximum() : Value);
        // Draws at once, because the event loop does not run while the engine works.
        Progress->repaint();
      },
      std::move(Options));
  FLogCollector->OnFTPLoginFail = [this](int Code) { FTPLoginFail(Code); };

  TCollectLog& engine = *FLogCollector;
  editDesc->setText(Q(engine.Desc));
  editStation->setText(Q(engine.Station));
  editContact->setText(Q(engine.Contact));
  editEmail->setText(Q(engine.Email));
  editPhone->setText(Q(engine.Phone));
  cbProxy->SetChecked(engine.Proxy);
  editProxy->setText(Q(engine.ProxyHost));
  spinPort->SetValue(engine.ProxyPort);
  editNTP->setText(Q(engine.NTPHost()));

  // Set only after all settings are shown. Otherwise, with the proxy on, filling in editProxy
  // would write the spin box's initial 21 over the engine's ProxyPort before that was read.
  FSettingsShown = true;
  lblHost->setText(Q(engine.HostName()));
  lblIP->setText(Q(engine.IP()));
  FeatureTree->Fill(engine.Apps());
  UpdateButtons();
  ProxyControlsChanged();
  engine.SetNTPHost(S(editNTP->text()));
}

// Hands over the last edits, then ends the engine while the members its callbacks use still exist.
TMainForm::~TMainForm() {
  ApplySettings();
  FLogCollector.reset();
}

// Creates and places the controls and connects their events last. The engine does not exist yet,
// so nothing here may use it directly; the handlers reach it only when they run.
void TMainForm::BuildControls() {
  setFixedSize(943, 745);
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  root->addLayout(top);

  auto* site = new QGridLayout;
  const auto row = [&](int Row, const QString& Caption, QWidget* Control) {
    site->addWidget(new QLabel(Caption, this), Row, 0, Qt::AlignRight | Qt::AlignTop);
    site->addWidget(Control, Row, 1);
  };
  editDesc = new controls::TkzEdit(this);
  editDesc->setMaxLength(150);
  editStation = new controls::TkzEdit(this);
  editStation->setMaxLength(30);
  editContact = new controls::TkzEdit(this);
  editEmail = new controls::TkzEdit(this);
  editPhone = new controls::TkzEdit(this);
  editTime = new controls::TkzEdit(this);
  richeditComments = new QTextEdit(this);
  richeditComments->setAcceptRichText(false);
  richeditComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  row(0, "Machine Description:", editDesc);
  // The hint takes row 1 of the grid, so the captions go on at row 2.
  site->addWidget(new QLabel("e.g. MOS Gateway, Project Server, Channel 1/2, etc..", this), 1, 1);
  row(2, "Station Name / Call Letters:", editStation);
  row(3, "Contact Person:", editContact);
  row(4, "Email Address:", editEmail);
  row(5, "Phone Number:", editPhone);
  row(6, "Approximate Time of Issue:", editTime);
  row(7, "Comments / Reason for\nSending Logs:", richeditComments);
  // Only the one-line fields get a fixed height, which leaves the spare room to the comments.
  for (controls::TkzEdit* e : {editDesc, editStation, editContact, editEmail, editPhone, editTime})
    e->setFixedHeight(22);
  top->addWidget(MakeGroup("Site Information", this, site), 3);

  auto* side = new QVBoxLayout;
  top->addLayout(side, 2);
  btnCollect = MakeButton("Collect Logs", this);
  btnUpload = MakeButton("Upload to Kalvoro FTP", this);
  btnUpload->setEnabled(false);
  btnExplore = MakeButton("Open Log Folder...", this);
  for (controls::TkzButton* b : {btnCollect, btnUpload, btnExplore}) side->addWidget(b);

  auto* network = new QGridLayout;
  lblHost = new QLabel(this);
  lblIP = new QLabel(this);
  network->addWidget(new QLabel("Hostname:", this), 0, 0);
  network->addWidget(lblHost, 0, 1);
  network->addWidget(new QLabel("IP Address:", this), 1, 0);
  network->addWidget(lblIP, 1, 1);
  side->addWidget(MakeGroup("Network Info:", this, network));

  auto* connection = new QGridLayout;
  cbProxy = new controls::TkzCheckBox(this);
  cbProxy->SetCaption("Use FTP Proxy");
  cbProxy->setFixedHeight(20);
  editProxy = new controls::TkzEdit(this);
  editProxy->setFixedHeight(22);
  spinPort = new controls::TkzSpinEditInteger(this);
  spinPort->SetMinValue(0);
  spinPort->SetMaxValue(65535);
  spinPort->SetValue(21);
  spinPort->setFixedSize(80, 22);
  editNTP = new controls::TkzEdit(this);
  editNTP->setFixedHeight(22);
  connection->addWidget(cbProxy, 0, 0, 1, 2);
  connection->addWidget(new QLabel("Host:", this), 1, 0);
  connection->addWidget(editProxy, 1, 1);
  connection->addWidget(new QLabel("Port:", this), 2, 0);
  connection->addWidget(spinPort, 2, 1, Qt::AlignLeft);
  connection->addWidget(new QLabel("NTP Server:", this), 3, 0);
  connection->addWidget(editNTP, 3, 1);
  side->addWidget(MakeGroup("Connection Settings", this, connection));
  side->addStretch();

  auto* apps = new QVBoxLayout;
  FeatureTree = new TApplicationTree(this);
  apps->addWidget(FeatureTree);
  root->addWidget(MakeGroup("Detected Applications", this, apps), 2);

  root->addWidget(new QLabel("Log:", this));
  kzMemo1 = new controls::TkzMemo(this);
  kzMemo1->SetReadOnly(true);
  kzMemo1->SetScrollBars(controls::TScrollStyle::ssVertical);
  root->addWidget(kzMemo1, 2);
  root->addWidget(new QLabel("Progress:", this));
  Progress = new QProgressBar(this);
  Progress->setTextVisible(false);
  Progress->setFixedHeight(16);
  root->addWidget(Progress);

  for (QAbstractScrollArea* view : {static_cast<QAbstractScrollArea*>(FeatureTree),
                                    static_cast<QAbstractScrollArea*>(kzMemo1->Editor())}) {
    auto* bars = new controls::TkzScrollBar(view);
    bars->SetTarget(view);
  }

  connect(editStation, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(editDesc, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  cbProxy->OnChange = [this](QWidget*) { ProxyControlsChanged(); };
  connect(editProxy, &QLineEdit::textChanged, this, [this] { ProxyControlsChanged(); });
  connect(spinPort, &QLineEdit::textChanged, this, [this] { ProxyControlsChanged(); });
  // Waits until the field is left: a new host makes the engine query a time server, which would be
  // too slow for each typed letter.
  editNTP->OnExit = [this](QWidget*) { FLogCollector->SetNTPHost(S(editNTP->text())); };
  btnCollect->OnClick = [this](QWidget*) { Collect(); };
  btnUpload->OnClick = [this](QWidget*) { Upload(); };
  btnExplore->OnClick = [this](QWidget*) { ExploreLogFolder(); };
}

// Empty arguments leave the stored values in place.
void TMainForm::Init(const std::string& Station, const std::string& Desc) {
  if (!Station.empty()) editStation->setText(Q(Station));
  if (!Desc.empty()) editDesc->setText(Q(Desc));
  UpdateButtons();
}

// Collecting needs a station and a description that are more than blanks. The engine pointer is
// tested first, so a call made before the engine exists just leaves Upload disabled.
void TMainForm::UpdateButtons() {
  btnCollect->setEnabled(!editStation->text().trimmed().isEmpty() && !editDesc->text().trimmed().isEmpty());
  btnUpload->setEnabled(FLogCollector && !FLogCollector->ZipName().empty());
}

void TMainForm::ProxyControlsChanged() {
  const bool on = cbProxy->Checked();
  editProxy->setEnabled(on);
  spinPort->setEnabled(on);
  // While the engine's settings are shown, the controls follow the engine, not back.
  if (!FSettingsShown) return;
  // Host and port are passed on only while the proxy is on; ApplySettings hands them over in
  // either case.
  FLogCollector->Proxy = on;
  if (on) {
    FLogCollector->ProxyHost = S(editProxy->text());
    FLogCollector->ProxyPort = spinPort->Value();
  }
}

// Copies every field, since most of them do not tell the engine of a change as it is typed.
void TMainForm::ApplySettings() {
  TCollectLog& engine = *FLogCollector;
  engine.Desc = S(editDesc->text());
  engine.Station = S(editStation->text());
  engine.Contact = S(editContact->text());
  engine.Email = S(editEmail->text());
  engine.Phone = S(editPhone->text());
  engine.Proxy = cbProxy->Checked();
  engine.ProxyHost = S(editProxy->text());
  engine.ProxyPort = spinPort->Value();
  engine.SetNTPHost(S(editNTP->text()));
  // The information file's lines end in CR LF, the comments' lines too.
  engine.Comments = S(richeditComments->toPlainText().replace("\n", "\r\n"));
  engine.IssueTime = S(editTime->text());
}

void TMainForm::Collect() {
  ApplySettings();
  TWaitCursor wait;
  // Thirty steps are allowed for each application: 4 of them give 120. The minimum of 1 matters
  // when none was found, because a bar with the range 0 to 0 shows a busy animation.
  Progress->setMaximum(std::max(FLogCollector->Apps().Count() * 30, 1));
  Progress->setValue(0);
  try {
    FLogCollector->CollectLogs();
    // Fills the bar even if fewer steps were reported than allowed for.
    Progress->setValue(Progress->maximum());
  } catch (const std::exception& e) {
    ShowError(Q(std::string("Error creating log archive:") + e.what()));
  }
  // Runs after a failure too, so Upload always follows the engine's current archive name.
  UpdateButtons();
}

void TMainForm::Upload() {
  Progress->setValue(0);
  TWaitCursor wait;
  // Without an archive of some size there is nothing to send, and the method ends without a
  // message.
  const std::int64_t size = FLogCollector->ZipfileSize();
  if (size <= 0) return;
  // The bar counts in int, so the maximum for an archive of 3 GB is held at 2147483647.
  Progress->setMaximum(static_cast<int>(std::min<std::int64_t>(size, INT_MAX)));
  try {
    // False means the upload ended without an exception, as after a refused login, which
    // FTPLoginFail has already put to the user. The archive is kept then, so the button stays as
    // it is.
    if (FLogCollector->UpLoadFile()) {
      // A successful upload has emptied ZipName, so this disables the button until the next
      // collection.
      UpdateButtons();
      ShowInformation(Q(std::string("Please contact Kalvoro Technical Support at ") + kSupportEmail +
                        "\nto notify them that logs have been uploaded."));
    }
  } catch (const std::exception& e) {
    // The log gets the exact reason, while the dialog only suggests email.
    kzMemo1->Editor()->appendPlainText(Q(e.what()));
    ShowError(Q(std::string("Failed uploading logs.  You may email them to ") + kSupportEmail + " instead."));
    // Opens the folder that holds the archive, so the user can attach it by hand.
    ExploreLogFolder();
  }
}

void TMainForm::ExploreLogFolder() { OpenFolder(FLogCollector->LogFolder()); }

// Called by the engine from within UpLoadFile, so the upload waits for as long as the questions
// are open. The reply code is not used.
void TMainForm::FTPLoginFail(int) {
  if (!AskYesCancel("Error logging into FTP for upload \nEnter New FTP Password?")) return;
  TFTPPasswordForm dialog(this);
  // Only stores the new password; this method starts no upload itself. Leaving the dialog without
  // OK keeps the old one.
  if (RunPasswordDialog(dialog)) FLogCollector->SetFTPPassword(S(dialog.FTPPassword()));
}

}  // namespace quillan::logcollector::ui
