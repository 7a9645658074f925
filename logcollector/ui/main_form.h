#pragma once

// TMainForm: the windowed collector. The user fills in the site information, sees the
// detected applications, the host's name and address and the engine's log, collects the
// logs, uploads the archive and, after a refused login, enters a new FTP password.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "logcollector/engine/collect_log.h"
#include "platform/export.h"

class QLabel;
class QProgressBar;
class QTextEdit;

namespace quillan::controls {
class TkzButton;
class TkzCheckBox;
class TkzEdit;
class TkzMemo;
class TkzSpinEditInteger;
}  // namespace quillan::controls

namespace quillan::logcollector::ui {

class TApplicationTree;
class TFTPPasswordForm;

class QUILLAN_API TMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMainForm(TCollectLogOptions Options = {}, QWidget* Parent = nullptr);
  // Applies the settings, then the engine stores them.
  ~TMainForm() override;

  // A non-empty station or description replaces its edit's text.
  void Init(const std::string& Station, const std::string& Desc);

  void UpdateButtons();
  void ProxyControlsChanged();
  void ApplySettings();
  void Collect();
  void Upload();
  void ExploreLogFolder();

  TCollectLog& LogCollector() { return *FLogCollector; }

  // How messages, questions, the password dialog and the file manager are shown (tests
  // answer them).
  std::function<void(const QString&)> ShowError;
  std::function<void(const QString&)> ShowInformation;
  std::function<bool(const QString&)> AskYesCancel;
  std::function<bool(TFTPPasswordForm&)> RunPasswordDialog;
  std::function<void(const std::string& Folder)> OpenFolder;

  // Controls, named as in the form.
  controls::TkzEdit* editDesc;
  controls::TkzEdit* editStation;
  controls::TkzEdit* editContact;
  controls::TkzEdit* editEmail;
  controls::TkzEdit* editPhone;
  controls::TkzEdit* editTime;
  QTextEdit* richeditComments;
  controls::TkzButton* btnCollect;
  controls::TkzButton* btnUpload;
  controls::TkzButton* btnExplore;
  QLabel* lblHost;
  QLabel* lblIP;
  controls::TkzCheckBox* cbProxy;
  controls::TkzEdit* editProxy;
  controls::TkzSpinEditInteger* spinPort;
  controls::TkzEdit* editNTP;
  TApplicationTree* FeatureTree;
  controls::TkzMemo* kzMemo1;
  QProgressBar* Progress;

 private:
  void FTPLoginFail(int ResponseCode);
  void BuildControls();

  std::unique_ptr<TCollectLog> FLogCollector;
  bool FSettingsShown = false;
};

}  // namespace quillan::logcollector::ui
