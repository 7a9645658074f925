#pragma once

// TfrmSetup: the setup dialog of the WebSocket source. Works on a TQNConfig copy:
// UpdateSettings fills it, OK writes every value back.

#include <QDialog>

#include "plugins/WebSocketQuill/websocket_config.h"

class QLabel;

namespace quillan::controls {
class TkzButton;
class TkzCheckBox;
class TkzComboBox;
class TkzEdit;
class TkzGroupBox;
}  // namespace quillan::controls

namespace quillan::plugins::websocket::ui {

class TfrmSetup : public QDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  // Shows Config, which the dialog keeps and writes into on OK.
  void UpdateSettings(TQNConfig& Config);
  bool ClearData() const { return FClearData; }

  // The value of the chosen encoding entry.
  std::int32_t Encoding() const;
  // The format rule: what the XSLT and encoding controls allow for the chosen format.
  void cbFormatChange();

  controls::TkzGroupBox* voGrpConfiguration;
  QLabel* lblHost;
  controls::TkzEdit* edtHostURL;
  controls::TkzGroupBox* grpbxOptions;
  QLabel* Label1;
  controls::TkzComboBox* cbFormat;
  QLabel* lblEncoding;
  controls::TkzComboBox* cbEncoding;
  QLabel* lblXSLTFile;
  controls::TkzEdit* edtXSLTFile;
  controls::TkzButton* btnBrowseXSL;
  controls::TkzCheckBox* cbEnableTLS;
  controls::TkzCheckBox* cbEnableLogging;
  controls::TkzCheckBox* cbWrapIndices;
  controls::TkzButton* btnClearData;
  controls::TkzButton* btnOK;
  controls::TkzButton* btnCancel;

  void done(int Result) override;

 private:
  void FormCreate();
  void btnBrowseXSLClick();
  void btnOKClick();

  TQNConfig* FConfig = nullptr;
  bool FClearData = false;
};

// Shows the dialog modally on Config; false (nothing written) on Cancel, and without a
// widget application (a headless host never opens it).
bool RunWebSocketSetupDialog(TQNConfig& Config);

}  // namespace quillan::plugins::websocket::ui
