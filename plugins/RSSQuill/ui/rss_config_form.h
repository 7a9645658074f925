#pragma once

// TfrmRSSConfig: the RSS/HTTP source's five-page settings dialog. Execute fills it from
// the settings and writes every edited value back on OK; Cancel leaves them as they were.

#include <QDialog>
#include <QLabel>
#include <QTabWidget>

#include <atomic>
#include <memory>
#include <thread>

#include "contract/ui/feed_source_form.h"
#include "controls/combo_box.h"
#include "controls/memo.h"
#include "plugins/RSSQuill/rss_settings.h"

namespace quillan::plugins::rss::ui {

class TfrmRSSConfig : public QDialog, public contract::ui::TFeedSourceControls {
 public:
  explicit TfrmRSSConfig(QWidget* Owner = nullptr);
  ~TfrmRSSConfig() override;

  // Fills the dialog from Settings and shows it modally; on OK writes back. True on OK.
  bool Execute(TRSSSettings& Settings);
  void Fill(const TRSSSettings& Settings);
  void WriteBack(TRSSSettings& Settings) const;
  void ApplyEnableRules();
  // "Test" of the OAuth2 page: runs off the window thread; the lines reach the memo. Closing
  // the dialog aborts a test under way.
  void TestOAuth2();
  bool TestRunning() const { return FTestRunning.load(); }

  // The feed source's controls are TFeedSourceControls'.
  QTabWidget* PageControl;
  QWidget* tsTablePresets;
  QLabel* lblURLInfo;
  controls::TkzRadioButton *rbXML, *rbJSON, *rbText, *rbAutomatic;
  controls::TkzComboBox* cbEncoding;
  controls::TkzGroupBox* gbTextFormat;
  controls::TkzComboBox *cbDelimiter, *cbNewline, *cbQuote;
  controls::TkzEdit *edtDelimiter, *edtNewline;
  controls::TkzCheckBox *cbHeaderRow, *cbIgnoreEmpty;
  controls::TkzRadioButton *rbTwoQuotes, *rbBackslash;
  controls::TkzCheckBox *cbUseAuth, *cbPreemptive;
  controls::TkzEdit *edtAuthName, *edtAuthPassword;
  QTableWidget *ParamTree, *MacroTree, *PresetTree;
  controls::TkzButton *btnDelete, *btnDeleteMacro, *btnDeletePreset;
  controls::TkzCheckBox* cbOAuth2;
  controls::TkzGroupBox* gbOAuth2;
  controls::TkzComboBox *cbGrantType, *cbAuthType, *cbKeyAddTo, *cbContentType, *cbRefreshAddTo;
  controls::TkzEdit *edtResource, *edtOAuthUser, *edtOAuthPassword, *edtKey, *edtKeyValue, *edtBody;
  controls::TkzEdit *edtAccessField, *edtExpiresField, *edtRefreshField, *edtRefreshResource, *edtRefreshName;
  controls::TkzGroupBox *gbBasicAuth, *gbAPIKey, *gbMapRefresh, *gbRequestType, *gbAuth, *gbProxy;
  controls::TkzCheckBox* cbRefreshNameDiffers;
  controls::TkzRadioButton *rbPOST, *rbGET;
  controls::TkzMemo* memoResult;
  controls::TkzButton *btnTest, *btnClearResult, *btnOK, *btnCancel;

 private:
  struct TState;
  std::shared_ptr<TState> FState;  // shared with a running test
  std::thread FTest;
  std::atomic<bool> FTestRunning{false};
  TvoNameValuePairs FParams, FTables, FURLMacros;
  std::int32_t FDelimiter = 44;  // as filled, with the "Other..." text it was shown as
  QString FDelimiterShown;
};

// The dialog runner of the plug-in: false (nothing written) without a widget application.
bool RunRSSConfigDialog(TRSSSettings& Settings);

}  // namespace quillan::plugins::rss::ui
