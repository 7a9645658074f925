/*
 * Shows a modal form for editing a TGSISSettings and writes the edits back only after OK.
 * RunGSISConfigDialog builds the form; Execute then copies the settings into the controls, runs
 * the dialog and, once accepted, copies them out again. Only four fields are assigned on the way
 * back, so anything else in the struct passes through unchanged.
 */
#include "plugins/GSISQuill/ui/gsis_config_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillan::plugins::gsis::ui {

TfrmGSISConfig::TfrmGSISConfig(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("GSIS Quill - Configuration");
  setFixedSize(560, 163);
  auto* root = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel("Message Queue Path:", group), 0, 0);
  editPath = new QLineEdit(group);
  grid->addWidget(editPath, 0, 1);
  grid->addWidget(new QLabel("Message Label:", group), 1, 0);
  editLabel = new QLineEdit(group);
  grid->addWidget(editLabel, 1, 1);
  cbWrap = new QCheckBox("Wrap Indices:", group);
  // Right to left puts the box after its caption, in line with the labels that end in a colon.
  cbWrap->setLayoutDirection(Qt::RightToLeft);
  cbWrap->setToolTip("Enable when using looping queries");
  cbCacheResults = new QCheckBox("Cache Results To Disk:", group);
  cbCacheResults->setLayoutDirection(Qt::RightToLeft);
  cbCacheResults->setToolTip("Enable when using looping queries");
  auto* checks = new QHBoxLayout();
  checks->addWidget(cbWrap);
  checks->addWidget(cbCacheResults);
  checks->addStretch(1);
  grid->addLayout(checks, 2, 0, 1, 2);
  root->addWidget(group);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttOk = new QPushButton("&OK", this);
  buttOk->setDefault(true);
  buttCancel = new QPushButton("&Cancel", this);
  buttons->addWidget(buttOk);
  buttons->addWidget(buttCancel);
  root->addLayout(buttons);
  // accept and reject end the exec() in Execute, and its result decides whether the edits are
  // kept.
  connect(buttOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(buttCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmGSISConfig::LoadSettings(const TGSISSettings& Settings) {
  editPath->setText(QString::fromStdString(Settings.Path));
  editLabel->setText(QString::fromStdString(Settings.Label));
  cbWrap->setChecked(Settings.Wrap);
  cbCacheResults->setChecked(Settings.CacheResults);
}

void TfrmGSISConfig::SaveSettings(TGSISSettings& Settings) const {
  // Only the ends are trimmed: "Live Stats" keeps its inner space, and an edit of blanks becomes
  // empty.
  Settings.Path = editPath->text().trimmed().toStdString();
  Settings.Label = editLabel->text().trimmed().toStdString();
  Settings.Wrap = cbWrap->isChecked();
  Settings.CacheResults = cbCacheResults->isChecked();
}

bool TfrmGSISConfig::Execute(TGSISSettings& Settings) {
  LoadSettings(Settings);
  if (exec() != QDialog::Accepted) return false;
  SaveSettings(Settings);
  return true;
}

bool RunGSISConfigDialog(TGSISSettings& Settings) {
  // The cast gives null both without an application object and with a plain QCoreApplication;
  // creating a widget in either case would abort the process. The caller sees the same false as
  // for Cancel.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmGSISConfig form(QApplication::activeWindow());
  return form.Execute(Settings);
}

}  // namespace quillan::plugins::gsis::ui
