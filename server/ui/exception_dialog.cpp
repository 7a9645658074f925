/*
 * Shows an escaped exception in a modal dialog and sees to it that its report is logged and
 * written to the error file. ShowException puts the dialog on the stack, SetException fills the
 * labels and the header lines, and showing it leads to BuildDetails, which adds the slower
 * sections and enables OK and Details. Copying, sending and filing share FReport and use the
 * header lines while it is empty. Both the normal close and the return of the modal loop end in
 * FormClose, which files the report once.
 */
#include "server/ui/exception_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/panel.h"
#include "controls/vo_button.h"
#include "server/ui/send_exception_dialog.h"
#include "server/ui/ui_style.h"

namespace quillan::server::ui {
namespace {

constexpr int kPanelHeight = 104;
constexpr int kMinimumWidth = 200;

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString JoinLines(const std::vector<std::string>& Lines) {
  QStringList list;
  for (const auto& line : Lines) list << Q(line);
  return list.join('\n');
}

// A class name without its namespaces, as the report names controls.
std::string ShortClassName(const QObject& Object) {
  std::string name = Object.metaObject()->className();
  const auto colons = name.rfind("::");
  // The text after the last "::" is kept, so "quillan::controls::TvoButton" gives "TvoButton"; a
  // name without "::" comes back whole.
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

// The focused control and its parents up to its window: "<class> "<name>"".
std::vector<std::string> ActiveControls() {
  std::vector<std::string> lines;
  // Innermost control first, with lines such as TvoButton "btnOK". The walk ends at the first
  // window, which is still listed, so the window's own parent is not. Without a focused control
  // the result is empty.
  for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
    lines.push_back(ShortClassName(*w) + " \"" + w->objectName().toStdString() + "\"");
    if (w->isWindow()) break;
  }
  return lines;
}

// Points at the dialog on ShowException's stack and owns nothing. It has no lock, so it belongs to
// the window thread alone.
TExceptionDialog* gCurrent = nullptr;

}  // namespace

TExceptionDialog::TExceptionDialog(QWidget* Parent) : QDialog(Parent), FSimpleLog(ErrorLogFileName()) {
  setObjectName("ExceptionDialog");
  setWindowTitle(QApplication::applicationName() + " - Exception");
  setMinimumWidth(kMinimumWidth);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 3);
  outer->setSpacing(4);
  FPanel = new controls::TkzPanel(this);
  FPanel->setObjectName("FlatPanel1");
  FPanel->setFixedHeight(kPanelHeight);
  auto* row = new QHBoxLayout(FPanel);
  row->setContentsMargins(8, 8, 8, 8);
  FImage = new QLabel(FPanel);
  FImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  FImage->setAlignment(Qt::AlignTop);
  row->addWidget(FImage);
  auto* texts = new QVBoxLayout();
  FClassLabel = new QLabel(FPanel);
  FClassLabel->setObjectName("lblExceptionClass");
  texts->addWidget(FClassLabel);
  FTextLabel = new QPlainTextEdit(FPanel);
  FTextLabel->setObjectName("TextLabel");
  FTextLabel->setReadOnly(true);
  FTextLabel->setFrameShape(QFrame::NoFrame);
  FTextLabel->setToolTip("Use Ctrl+C to copy the report to the clipboard");
  FTextLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FTextLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // An unfilled viewport lets the panel's background show behind the message text.
  FTextLabel->viewport()->setAutoFillBackground(false);
  texts->addWidget(FTextLabel, 1);
  row->addLayout(texts, 1);
  auto* buttons = new QVBoxLayout();
  FOk = DialogButton(FPanel, "btnOK", "&OK");
  FOk->SetModalResult(QDialog::Accepted);
  FOk->SetDefault(true);
  FDetails = DialogButton(FPanel, "btnDetails", "&Details");
  FDetails->OnClick = [this](QWidget*) { SetDetailsVisible(!FDetailsVisible); };
  FSend = DialogButton(FPanel, "voButton1", "&Send");
  // Unlike OK and Details, this button is not disabled until the report is built; Send() passes
  // the header lines while FReport is empty.
  FSend->OnClick = [this](QWidget*) { Send(); };
  // Enabled once the details are built.
  FOk->setEnabled(false);
  FDetails->setEnabled(false);
  buttons->addWidget(FOk);
  buttons->addWidget(FDetails);
  buttons->addWidget(FSend);
  buttons->addStretch(1);
  row->addLayout(buttons);
  outer->addWidget(FPanel);

  FDetailsMemo = new QPlainTextEdit(this);
  FDetailsMemo->setObjectName("DetailsMemo");
  FDetailsMemo->setReadOnly(true);
  FDetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FDetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FDetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont fixed("Courier New");
  fixed.setStyleHint(QFont::TypeWriter);
  FDetailsMemo->setFont(fixed);
  outer->addWidget(FDetailsMemo, 1);

  resize(kExceptionDialogWidth, kExceptionDialogFullHeight);
  FFullHeight = kExceptionDialogFullHeight;
  // FDetailsVisible starts as true, so this first collapse stores the height set just above, 310,
  // as the one to return to on expanding.
  SetDetailsVisible(false);

  // Key preview: Ctrl+C copies the report wherever the focus is.
  installEventFilter(this);
  // findChildren returns only widgets that already exist, so this must stay after the last control
  // is created; one added later would miss the Ctrl+C handling.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

TExceptionDialog::~TExceptionDialog() {
  // ShowException clears the pointer itself on a normal return; this covers leaving it by an
  // exception, when the pointer would otherwise dangle.
  if (gCurrent == this) gCurrent = nullptr;
}

TExceptionDialog* TExceptionDialog::Current() { return gCurrent; }

void TExceptionDialog::ShowException(TExceptionInfo Info) {
  TExceptionDialog dialog;
  gCurrent = &dialog;
  dialog.SetException(std::move(Info));
  dialog.exec();
  // The loop may end without the dialog closing (the application quits): filed all the same.
  dialog.FormClose();
  gCurrent = nullptr;
}

// Uses just a message box: no report is built, logged or filed here, and gCurrent is left alone.
void TExceptionDialog::ShowPlainException(const TExceptionInfo& Info) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), Q(FormatExceptionMessage(Info.Message)),
                  QMessageBox::Ok);
  box.setObjectName("PlainExceptionMessage");
  box.exec();
}

void TExceptionDialog::SetException(TExceptionInfo Info) {
  FInfo = std::move(Info);
  // An empty thread description stands for the main thread; showEvent picks the time of building
  // the report by this flag.
  FIsMainThread = FInfo.ThreadDescription.empty();
  // Must run before the dialog is shown, since showing it moves the focus away from the control
  // that was in use. A list already supplied by the caller is kept.
  if (FInfo.ActiveControls.empty()) FInfo.ActiveControls = ActiveControls();
  // A width of 0 means the caller recorded no screen; values already present are not overwritten.
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr && FInfo.ScreenWidth == 0) {
    FInfo.ScreenWidth = screen->size().width();
    FInfo.ScreenHeight = screen->size().height();
    FInfo.ScreenBitsPerPixel = screen->depth();
  }
  FClassLabel->setText(Q("Exception class: " + FInfo.ClassName));
  QString message = Q(FormatExceptionMessage(FInfo.Message));
  message.replace("\r\n", "\n");
  FTextLabel->setPlainText(message);
  // A scroll bar exactly when the lines are taller than the memo.
  const int lineHeight = FTextLabel->fontMetrics().boundingRect("Wg").height();
  const int lines = FTextLabel->document()->lineCount();
  FTextLabel->setVerticalScrollBarPolicy(lines * lineHeight > FTextLabel->viewport()->height() ? Qt::ScrollBarAlwaysOn
                                                                                               : Qt::ScrollBarAlwaysOff);
  // These header lines stand in the memo until BuildDetails replaces them with the whole report.
  FDetailsMemo->setPlainText(JoinLines(ExceptionReportHeader(FInfo)));
}

void TExceptionDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FIsMainThread) {
    // Shown first, then the slower sections, as a message posted to itself.
    QTimer::singleShot(0, this, [this] {
      update();
      BuildDetails();
    });
  } else {
    // With a thread description the report is built before this handler returns, not through the
    // event loop.
    BuildDetails();
  }
}

void TExceptionDialog::BuildDetails() {
  // The flag is set before the work starts, so showing the dialog again, closing it or a failure
  // halfway never builds or logs the report a second time.
  if (FDetailsBuilt) return;
  FDetailsBuilt = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FDetailsMemo->setUpdatesEnabled(false);
  // A failure here must not escape, or the wait cursor would stay and OK and Details would remain
  // disabled. If building throws, FReport stays empty and the header lines serve instead; if only
  // logging throws, FReport is already complete.
  try {
    FReport = BuildExceptionReport(FInfo);
    FDetailsMemo->setPlainText(JoinLines(FReport));
    FDetailsMemo->moveCursor(QTextCursor::Start);
    FDetailsMemo->ensureCursorVisible();
    LogExceptionReport(FReport);
  } catch (...) {
  }
  FDetailsMemo->setUpdatesEnabled(true);
  FOk->setEnabled(true);
  FDetails->setEnabled(true);
  FOk->setFocus();
  QApplication::restoreOverrideCursor();
}

void TExceptionDialog::SetDetailsVisible(bool Value) {
  QString caption = FDetails->Caption();
  // Removes the arrows of the previous state so that they don't pile up: "Details >>" becomes
  // "Details", then "<< Details".
  caption.remove('<').remove('>');
  caption = caption.trimmed();
  if (Value) {
    FDetails->SetCaption("<< " + caption);
    const QScreen* screen = this->screen();
    // Collapsing fixed both height limits, so they have to be widened before the resize below can
    // take effect. With the collapsed height of 104 + 8 = 112, the minimum becomes 212.
    setMinimumHeight(FNonDetailsHeight + 100);
    setMaximumHeight(screen != nullptr ? screen->availableGeometry().height() : QWIDGETSIZE_MAX);
    FDetailsMemo->setEnabled(true);
    FDetailsMemo->show();
    resize(width(), FFullHeight);
  } else {
    FDetails->SetCaption(caption + " >>");
    // Only an expanded dialog has a height worth keeping; collapsing twice would otherwise store
    // the collapsed 112 and the next expansion would ask for no more than that.
    if (FDetailsVisible) FFullHeight = height();
    if (FNonDetailsHeight == 0) FNonDetailsHeight = kPanelHeight + 8;
    FDetailsMemo->setEnabled(false);
    FDetailsMemo->hide();
    // No vertical resizing while collapsed.
    setFixedHeight(FNonDetailsHeight);
  }
  FDetailsVisible = Value;
}

std::string TExceptionDialog::ReportAsText() const {
  return server::ReportAsText(FInfo, FReport.empty() ? ExceptionReportHeader(FInfo) : FReport);
}

void TExceptionDialog::CopyReportToClipboard() { QApplication::clipboard()->setText(Q(ReportAsText())); }

// Closes this dialog with Accepted whatever the send dialog returned; FWasSent alone tells a
// completed send from a cancelled one. done() also files the report.
void TExceptionDialog::Send() {
  TfrmSendException send;
  send.SetDetails(FReport.empty() ? ExceptionReportHeader(FInfo) : FReport);
  const int result = RunSendDialog ? RunSendDialog(send) : send.exec();
  FWasSent = result == QDialog::Accepted;
  done(QDialog::Accepted);
}

bool TExceptionDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    // Tests the Ctrl bit rather than equality, so Ctrl+Shift+C copies too. Returning true keeps
    // the key from the memos, whose own copy would put just the selected text on the clipboard.
    if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
      CopyReportToClipboard();
      QApplication::beep();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TExceptionDialog::done(int Result) {
  // Files the report before the base class ends the modal loop, while the dialog and its report
  // are still intact.
  FormClose();
  QDialog::done(Result);
}

void TExceptionDialog::FormClose() {
  // Normally reached twice, from done() and again from ShowException after exec(); the second call
  // does nothing.
  if (FClosed) return;
  FClosed = true;
  // The dialog can close before the posted build has run; building now gets the full report into
  // the file, and the late call then returns at once.
  BuildDetails();
  WriteReportToErrorFile(FSimpleLog, ReportAsText());
}

}  // namespace quillan::server::ui
