/*
 * Builds the settings dialog for the RSS/HTTP source, moves a settings record into its controls
 * and back, and tries out the OAuth2 settings on a background thread. Execute runs the cycle:
 * Fill, the modal loop, then WriteBack if the user accepts. Most values live in the controls while
 * the dialog is open; the three name/value lists live in member copies that the tables edit, and
 * no edit reaches the caller's record before WriteBack. ApplyEnableRules derives what is enabled
 * or visible from the controls and runs after changes and at the end of Fill. The OAuth2 worker
 * shares a small state object with the form, so that the dialog can close at any moment without
 * leaving the worker a dangling pointer.
 */
#include "plugins/RSSQuill/ui/rss_config_form.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <tuple>

#include "contract/feed_encoding.h"
#include "contract/ui/feed_source_form.h"
#include "contract/ui/setup_form.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "plugins/RSSQuill/rss_config_choices.h"
#include "plugins/RSSQuill/rss_oauth2.h"

namespace quillan::plugins::rss::ui {

namespace {

// Settings hold UTF-8 and controls hold UTF-16; these two convert in either direction.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }
std::string Trimmed(const controls::TkzEdit* Edit) { return S(Edit->Text().trimmed()); }

// An entry's caption and the code stored for it. The code travels as item data, so it need not
// match the entry's position.
struct TItem {
  const char* Text;
  int Value;
};
// "none" has to stay first: ApplyEnableRules opens the body edit for any index above 0, and
// FillValues falls back to index 0.
constexpr TItem kContentTypes[] = {{"none", 0},
                                   {"application/xml", 16},
                                   {"application/json", 5},
                                   {"text/plain", 26},
                                   {"application/x-www-form-urlencoded", 93}};

// Rebuilds the list, as Fill may run more than once on a form, and selects the entry that carries
// Value. A code without an entry selects the first one and is read back as that: with the content
// types, 7 is not found, index 0 is chosen, and WriteBack stores 0.
void FillValues(controls::TkzComboBox* Box, std::initializer_list<TItem> Items, int Value) {
  Box->clear();
  for (const auto& item : Items) Box->addItem(item.Text, item.Value);
  const int index = Box->findData(Value);
  Box->setCurrentIndex(index < 0 ? 0 : index);
}

// Empty or one character, whatever its size in UTF-16.
class TOneCharacterValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Counts code points, not UTF-16 units. U+1F600 is two units but one code point and is accepted,
  // which a maximum length of 1 would prevent. Empty input has to be acceptable as well, or the
  // user could not delete the character to type another.
  State validate(QString& Input, int&) const override {
    return Input.toUcs4().size() <= 1 ? Acceptable : Invalid;
  }
};

// One row per pair of the tree's working list, in order.
void RefillTree(QTableWidget* Tree) {
  // The property holds an untyped pointer, so the type in this cast must be the one makeTree
  // stored, a plain pointer to TvoNameValuePairs.
  contract::ui::FillPairRows(Tree, *static_cast<const TvoNameValuePairs*>(Tree->property("quillanList").value<void*>()));
}

}  // namespace

// Shared by the form and the worker thread through a shared_ptr, so it lives until the last of
// them lets go.
struct TfrmRSSConfig::TState {
  // Becomes null when the form is destroyed. It is tested in the window thread, where the form is
  // also destroyed, so it cannot change between the test and the use.
  QPointer<TfrmRSSConfig> Form;
  platform::THttpClient Client;  // of the OAuth2 test; aborted when the form goes
};

// Creates all the controls but puts no settings into them; that is Fill's part. Handlers set along
// the way refer to controls created further down, which works because they look at the members
// when they run, not when they are assigned.
TfrmRSSConfig::TfrmRSSConfig(QWidget* Owner) : QDialog(Owner), FState(std::make_shared<TState>()) {
  FState->Form = this;
  setWindowTitle("RSS / HTTP Quillan - Configuration");
  resize(693, 518);
  auto* root = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  root->addWidget(PageControl);

  auto edit = [](QWidget* P) { return new controls::TkzEdit(P); };
  // Every list of this dialog is a drop-down list: nothing can be typed into it.
  auto list = [](QWidget* P) {
    auto* box = new controls::TkzComboBox(P);
    box->SetStyle(controls::TComboBoxStyle::csDropDownList);
    return box;
  };
  const auto check = contract::ui::MakeCheckBox;
  const auto radio = contract::ui::MakeRadioButton;
  const auto spin = contract::ui::MakeSpinEdit;
  const auto group = contract::ui::MakeGroupBox;
  auto rules = [this](QWidget*) { ApplyEnableRules(); };

  // ---- Settings ----
  auto* settings = new QWidget;
  auto* sl = new QVBoxLayout(settings);
  auto [gbURL, ul] = contract::ui::MakeFormGroup("URL Settings", settings);
  AddURLRows(ul, gbURL, lblURLInfo);
  auto* formats = new QHBoxLayout;
  rbXML = radio("XML", gbURL);
  rbJSON = radio("JSON", gbURL);
  rbText = radio("Text", gbURL);
  rbAutomatic = radio("Automatic (HTTP Content-Type)", gbURL);
  rbAutomatic->setToolTip("Use the HTTP Content Type field to automatically detect XML vs JSON data");
  // Clicks are enough here: when Fill sets a format by program, its own closing call applies the
  // rules.
  for (auto* r : {rbXML, rbJSON, rbText, rbAutomatic}) {
    formats->addWidget(r);
    r->OnClick = rules;
  }
  ul->addRow("Format:", formats);
  AddIntervalRow(ul, gbURL);
  sl->addWidget(gbURL);

  auto [gbMode, ml] = contract::ui::MakeFormGroup("Mode", settings);
  AddModeRows(ml, gbMode, rules);
  AddUseTablesRow(ml, gbMode, rules);
  AddTimeoutRows(ml, gbMode);
  sl->addWidget(gbMode);

  auto [gbData, dl] = contract::ui::MakeFormGroup("Data Options", settings);
  cbEncoding = list(gbData);
  dl->addRow("RSS Encoding:", cbEncoding);
  cbWrap = check("Wrap Indices", gbData);
  cbWrap->setToolTip("Enable when using looping queries");
  cbSaveData = check("Save all data to disk (for diagnostics)", gbData);
  dl->addRow(cbWrap, cbSaveData);
  AddXSLTRow(dl, gbData);
  QFormLayout* tl;
  // The group is a member and not a new local, hence std::tie instead of a structured binding.
  std::tie(gbTextFormat, tl) = contract::ui::MakeFormGroup("Text Format", gbData);
  cbDelimiter = list(gbTextFormat);
  // The order is a contract with DelimiterChoice and DelimiterFromChoice, which work by index: 0
  // is the comma (44), 3 the tab (9), 4 no splitting (1) and 5 kDelimiterOther. Moving an entry
  // would change the meaning of the selection.
  cbDelimiter->addItems({"Comma (,)", "Colon (:)", "Semicolon (;)", "Tab", "None", "Other..."});
  edtDelimiter = edit(gbTextFormat);
  edtDelimiter->setValidator(new TOneCharacterValidator(edtDelimiter));
  auto* delim = new QHBoxLayout;
  delim->addWidget(cbDelimiter);
  delim->addWidget(edtDelimiter);
  tl->addRow("Delimiter:", delim);
  cbNewline = list(gbTextFormat);
  // Bound in the same way to NewlineChoice and NewlineFromChoice: index 0 is no marker, 1 is
  // "<br>", and the last entry is kNewlineOther.
  cbNewline->addItems({"None", "Break tag \"<br>\"", QString::fromUtf8("Paragraph \"\xC2\xB6\""),
                       "Carriage Return Line Feed \"\\CrLf\"", "Slash n \"{\\n}\"", "Carat p \"^p\"", "Other..."});
  edtNewline = edit(gbTextFormat);
  auto* nl = new QHBoxLayout;
  nl->addWidget(cbNewline);
  nl->addWidget(edtNewline);
  tl->addRow("New Line:", nl);
  cbQuote = list(gbTextFormat);
  // Fill and WriteBack translate these by position, so the order must match the conditions in
  // both.
  cbQuote->addItems({"Normal quotation mark (\")", "Apostrophe (')", "None"});
  tl->addRow("Text quotation:", cbQuote);
  for (auto* c : {cbDelimiter, cbNewline}) c->OnChange = rules;
  cbHeaderRow = check("Text File has Header Row", gbTextFormat);
  cbHeaderRow->setToolTip("The first row of data in the text file represents the column names");
  cbIgnoreEmpty = check("Strip blank lines from file", gbTextFormat);
  tl->addRow(cbHeaderRow, cbIgnoreEmpty);
  rbTwoQuotes = radio("Two quotation signs", gbTextFormat);
  rbBackslash = radio("Backslash prefix", gbTextFormat);
  tl->addRow("Escape quotes in text using:", rbTwoQuotes);
  tl->addRow("", rbBackslash);
  dl->addRow(gbTextFormat);
  sl->addWidget(gbData);
  PageControl->addTab(settings, "Settings");

  // ---- HTTP Config ----
  auto* http = new QWidget;
  auto* hl = new QVBoxLayout(http);
  cbUseAuth = check("Use Basic Authentication", http);
  hl->addWidget(cbUseAuth);
  gbAuth = group("", http);
  auto* al = new QFormLayout(gbAuth);
  edtAuthName = edit(gbAuth);
  edtAuthPassword = edit(gbAuth);
  edtAuthPassword->setEchoMode(QLineEdit::Password);
  cbPreemptive = check("Send Authentication Preemptively", gbAuth);
  al->addRow("User Name:", edtAuthName);
  al->addRow("Password:", edtAuthPassword);
  al->addRow(cbPreemptive);
  hl->addWidget(gbAuth);
  cbUseProxy = check("Use Proxy Server", http);
  hl->addWidget(cbUseProxy);
  gbProxy = group("", http);
  auto* pl = new QFormLayout(gbProxy);
  edtProxyHost = edit(gbProxy);
  spinProxyPort = spin(0, 65535, gbProxy);
  pl->addRow("Host:", edtProxyHost);
  pl->addRow("Port:", spinProxyPort);
  hl->addWidget(gbProxy);

  // Builds one name/value table with its add and delete buttons. The table edits List directly,
  // and List is a member of the form, so it outlives the calls made by the handlers. Delete is
  // handed out because ApplyEnableRules switches such buttons. This lambda captures the
  // constructor's locals by reference, which is fine because it is only called in here; the
  // handlers it installs run later and therefore capture by value.
  auto makeTree = [&](QWidget* Page, QLayout* Layout, TvoNameValuePairs& List, controls::TkzButton*& Delete,
                      const QString& Caption) {
    controls::TkzButton* add;
    auto* tree = contract::ui::AddListGroup(Page, Layout, Caption, {"Name", "Value"}, add, Delete);
    tree->setColumnWidth(0, 250);
    tree->setColumnWidth(1, 421);
    // A pointer for the handlers to capture. Capturing List itself by value would give each
    // handler its own copy of the pairs, and the member would never change.
    TvoNameValuePairs* list = &List;
    // Lets RefillTree find the list from the table alone, so that Fill can redraw all three tables
    // in one loop.
    tree->setProperty("quillanList", QVariant::fromValue<void*>(list));
    auto refill = [tree] { RefillTree(tree); };
    contract::ui::ConnectPairEdits(tree, List);
    QObject::connect(tree, &QTableWidget::itemSelectionChanged, this, [this] { ApplyEnableRules(); });
    add->OnClick = [list, refill, this](QWidget*) {
      // The list is changed first and the table redrawn from it, so rows and pairs keep the same
      // order and a row number can serve as a list index.
      list->Add("name", "");
      refill();
      ApplyEnableRules();
    };
    Delete->OnClick = [tree, list, refill, this](QWidget*) {
      // Row numbers are list indices here. Each Delete moves the later pairs down by one, so with
      // several rows selected the loop depends on getting the highest row first: deleting 1 and
      // then 3 would hit the pair that began as number 4.
      for (const int row : contract::ui::SelectedRows(tree)) list->Delete(static_cast<std::size_t>(row));
      refill();
      ApplyEnableRules();
    };
    return tree;
  };
  ParamTree = makeTree(http, hl, FParams, btnDelete, "Custom Header Parameters");
  PageControl->addTab(http, "HTTP Config");
  // Ticking basic authentication clears OAuth2, and the OAuth2 box does the reverse. The two
  // cannot chase each other: a handler that finds its own box cleared leaves the other one alone.
  cbUseAuth->OnClick = cbUseAuth->OnChange = [this](QWidget*) {
    if (cbUseAuth->Checked()) cbOAuth2->SetChecked(false);
    ApplyEnableRules();
  };
  cbUseProxy->OnClick = cbUseProxy->OnChange = rules;

  auto* macros = new QWidget;
  auto* mal = new QVBoxLayout(macros);
  mal->addWidget(new QLabel(
      "These macros are used to replace %macroname% tags in the URL configuration.  \r\n"
      "These can be useful when the URL contains macros that would normally be set by Quillan keys in a scene,\r\n"
      "but you still want to be able to browse the Quillan source with default values.",
      macros));
  MacroTree = makeTree(macros, mal, FURLMacros, btnDeleteMacro, "URL Replacement Macros");
  PageControl->addTab(macros, "Default URL Macros");

  // Kept as a member because ApplyEnableRules finds the tab by this page when it hides or shows
  // it.
  tsTablePresets = new QWidget;
  auto* tpl = new QVBoxLayout(tsTablePresets);
  tpl->addWidget(new QLabel(
      "This list represents preset values that will be available in the Tables dropdown option when browsing for "
      "data.\r\nThe table can be used to dynamically change the URL by using a %table% macro inside the URL (or as "
      "the entire URL).",
      tsTablePresets));
  PresetTree = makeTree(tsTablePresets, tpl, FTables, btnDeletePreset, "Table Presets");
  PageControl->addTab(tsTablePresets, "Table Presets");

  // ---- OAuth2 Settings ----
  auto* oauth = new QWidget;
  auto* ol = new QVBoxLayout(oauth);
  cbOAuth2 = check("OAuth2 Authorization", oauth);
  ol->addWidget(cbOAuth2);
  cbOAuth2->OnClick = cbOAuth2->OnChange = [this](QWidget*) {
    if (cbOAuth2->Checked()) cbUseAuth->SetChecked(false);
    ApplyEnableRules();
  };
  gbOAuth2 = group("", oauth);
  auto* gl = new QFormLayout(gbOAuth2);
  cbGrantType = list(gbOAuth2);
  // The index itself is what WriteBack stores: 1 is the refresh token grant, which also opens the
  // "Map Refresh Token" group.
  cbGrantType->addItems({"Client Credentials", "Refresh Token"});
  edtResource = edit(gbOAuth2);
  cbAuthType = list(gbOAuth2);
  cbAuthType->addItems({"Basic Auth", "API Key"});
  gl->addRow("Grant Type:", cbGrantType);
  gl->addRow("Resource:", edtResource);
  gl->addRow("Auth Type:", cbAuthType);
  gbBasicAuth = group("", gbOAuth2);
  auto* bl = new QFormLayout(gbBasicAuth);
  edtOAuthUser = edit(gbBasicAuth);
  edtOAuthPassword = edit(gbBasicAuth);
  edtOAuthPassword->setEchoMode(QLineEdit::Password);
  bl->addRow("Username:", edtOAuthUser);
  bl->addRow("Password:", edtOAuthPassword);
  gl->addRow(gbBasicAuth);
  gbAPIKey = group("", gbOAuth2);
  auto* kl = new QFormLayout(gbAPIKey);
  edtKey = edit(gbAPIKey);
  edtKey->setText("apiKey");
  edtKeyValue = edit(gbAPIKey);
  edtKeyValue->setEchoMode(QLineEdit::Password);
  cbKeyAddTo = list(gbAPIKey);
  // Stored by index too: 0 sends the key as a header, 1 as a query parameter.
  cbKeyAddTo->addItems({"Header", "Query Params"});
  kl->addRow("Key:", edtKey);
  kl->addRow("Value:", edtKeyValue);
  kl->addRow("Add to:", cbKeyAddTo);
  gl->addRow(gbAPIKey);
  auto* gbBody = group("Body", gbOAuth2);
  auto* bol = new QFormLayout(gbBody);
  bol->setContentsMargins(8, 20, 8, 8);
  cbContentType = list(gbBody);
  edtBody = edit(gbBody);
  bol->addRow(cbContentType, edtBody);
  gl->addRow(gbBody);
  auto* gbMap = group("Map Fields", gbOAuth2);
  auto* mfl = new QFormLayout(gbMap);
  mfl->setContentsMargins(8, 20, 8, 8);
  edtAccessField = edit(gbMap);
  edtExpiresField = edit(gbMap);
  edtRefreshField = edit(gbMap);
  mfl->addRow("Access Token:", edtAccessField);
  mfl->addRow("Token Expires:", edtExpiresField);
  mfl->addRow("Refresh Token:", edtRefreshField);
  gl->addRow(gbMap);
  gbMapRefresh = group("Map Refresh Token", gbOAuth2);
  auto* mrl = new QFormLayout(gbMapRefresh);
  mrl->setContentsMargins(8, 20, 8, 8);
  edtRefreshResource = edit(gbMapRefresh);
  cbRefreshAddTo = list(gbMapRefresh);
  cbRefreshAddTo->addItems({"Header", "Query Params"});
  cbRefreshNameDiffers = check("Refresh token name different than mapped field", gbMapRefresh);
  edtRefreshName = edit(gbMapRefresh);
  mrl->addRow("Refresh Token Resource:", edtRefreshResource);
  mrl->addRow("Add to:", cbRefreshAddTo);
  mrl->addRow(cbRefreshNameDiffers, edtRefreshName);
  gl->addRow(gbMapRefresh);
  gbRequestType = group("HTTP Request Type", gbOAuth2);
  auto* rtl = new QHBoxLayout(gbRequestType);
  rtl->setContentsMargins(8, 20, 8, 8);
  rbPOST = radio("POST", gbRequestType);
  rbGET = radio("GET", gbRequestType);
  rtl->addWidget(new QLabel("Request Type:", gbRequestType));
  rtl->addWidget(rbPOST);
  rtl->addWidget(rbGET);
  ol->addWidget(gbOAuth2);
  // The layout belongs to the page, so this group becomes a neighbour of gbOAuth2 although it was
  // created as its child. It no longer follows that group's enabled state, which is why
  // ApplyEnableRules switches it separately.
  ol->addWidget(gbRequestType);
  memoResult = new controls::TkzMemo(oauth);
  ol->addWidget(memoResult);
  std::tie(btnClearResult, btnTest) = contract::ui::AddButtonPair(ol, oauth, "Clear", "Test");
  btnClearResult->OnClick = [this](QWidget*) { memoResult->Clear(); };
  btnTest->OnClick = [this](QWidget*) { TestOAuth2(); };
  for (auto* c : {cbGrantType, cbAuthType, cbContentType}) c->OnChange = rules;
  cbRefreshNameDiffers->OnClick = cbRefreshNameDiffers->OnChange = rules;
  PageControl->addTab(oauth, "OAuth2 Settings");

  // The index signals are connected last on purpose. Adding the first entry to an empty list moves
  // its index from -1 to 0 and emits the signal; connected earlier, that would run
  // ApplyEnableRules while some of the controls it reads do not exist yet.
  contract::ui::AddOkCancelRow(this, root, btnOK, btnCancel);
  // A combo's own change signal drives the rules as well (the lists change by keyboard).
  for (auto* c : {cbDelimiter, cbNewline, cbGrantType, cbAuthType, cbContentType})
    QObject::connect(c, &QComboBox::currentIndexChanged, this, [this] { ApplyEnableRules(); });
}

TfrmRSSConfig::~TfrmRSSConfig() {
  // The window thread must not wait for a token endpoint that does not answer.
  FState->Client.Abort();
  // The join has to follow the abort, or it would last as long as the request. It cannot be left
  // out either: destroying a std::thread that is still joinable terminates the program. A result
  // the worker has already queued runs later and finds Form null.
  if (FTest.joinable()) FTest.join();
}

// Overwrites the controls from the record and can be repeated on the same form. The lists emit
// index signals on the way, so the rules may run on half-filled controls; the call at the end
// settles the state.
void TfrmRSSConfig::Fill(const TRSSSettings& s) {
  FillFeedControls(s);
  edtAuthName->setText(Q(s.AuthName));
  edtAuthPassword->setText(Q(s.AuthPassword));
  cbUseAuth->SetChecked(s.UseAuthentication);
  cbPreemptive->SetChecked(s.PreemptiveAuth);
  (s.DataFormat == ftJSON ? rbJSON : s.DataFormat == ftAutomatic ? rbAutomatic : s.DataFormat == ftTEXT ? rbText : rbXML)
      ->SetChecked(true);
  cbHeaderRow->SetChecked(s.HeaderRow);
  cbIgnoreEmpty->SetChecked(s.IgnoreEmptyRow);
  std::string other;
  cbDelimiter->setCurrentIndex(DelimiterChoice(s.Delimiter, other));
  edtDelimiter->setText(Q(other));
  // Remembers the code together with the text shown for it. A code such as -5 has no character, so
  // the text cannot lead back to it; WriteBack returns the remembered code as long as "Other..."
  // is selected and the text is the same. The text is read back from the control so that the later
  // comparison is between two values of the same control.
  FDelimiter = s.Delimiter;
  FDelimiterShown = edtDelimiter->text();
  cbQuote->setCurrentIndex(s.QuoteChar == qecQuote ? 0 : s.QuoteChar == qecApostrophe ? 1 : 2);
  (s.EscapeType == qetBackslashPrefix ? rbBackslash : rbTwoQuotes)->SetChecked(true);
  cbNewline->setCurrentIndex(NewlineChoice(s.Newline, other));
  edtNewline->setText(Q(other));
  // Copies for the dialog to work on. Adding, editing and deleting rows changes these, so Cancel
  // has nothing to undo. They must be in place before RefillTree reads them below.
  FParams = s.CustomHeaders;
  FTables = s.TablePresets;
  FURLMacros = s.URLMacros;
  // Emptied first, because a second Fill would otherwise append the encodings again.
  cbEncoding->clear();
  for (const auto& item : contract::kFeedEncodingItems) cbEncoding->addItem(item.Text, item.Value);
  cbEncoding->setCurrentIndex(contract::FeedEncodingIndex(s.Encoding));
  for (auto* tree : {ParamTree, MacroTree, PresetTree}) RefillTree(tree);
  // Starts with a header row selected, so its delete button is usable at once.
  if (ParamTree->rowCount() > 0) ParamTree->selectRow(0);
  cbOAuth2->SetChecked(s.OAuth2Authorization);
  edtResource->setText(Q(s.OAuth2Resource));
  // A value other than 1 shows the first entry, and an accepted dialog then stores 0. The "Add to"
  // lists lean the other way: 0 is the header and any other value selects the query parameters.
  cbGrantType->setCurrentIndex(s.OAuth2GrantType == 1 ? 1 : 0);
  cbAuthType->setCurrentIndex(s.OAuth2AuthType == 1 ? 1 : 0);
  edtOAuthUser->setText(Q(s.OAuth2BasicAuthUserName));
  edtOAuthPassword->setText(Q(s.OAuth2BasicAuthPassword));
  edtKey->setText(Q(s.OAuth2APIKeyAuthKey));
  edtKeyValue->setText(Q(s.OAuth2APIKeyAuthValue));
  cbKeyAddTo->setCurrentIndex(s.OAuth2APIKeyAuthAddTo == 0 ? 0 : 1);
  // The entries are listed one by one because an array does not convert to an initializer_list. A
  // new content type has to be added here as well as in the table.
  FillValues(cbContentType, {kContentTypes[0], kContentTypes[1], kContentTypes[2], kContentTypes[3], kContentTypes[4]},
             s.OAuth2ContentType);
  edtBody->setText(Q(s.OAuth2ContentValue));
  edtAccessField->setText(Q(s.OAuth2AccessTokenFieldName));
  edtExpiresField->setText(Q(s.OAuth2TokenExpiresFieldName));
  edtRefreshField->setText(Q(s.OAuth2RefreshTokenFieldName));
  edtRefreshResource->setText(Q(s.OAuth2RefreshTokenResource));
  cbRefreshAddTo->setCurrentIndex(s.OAuth2RefreshTokenFieldAddTo == 0 ? 0 : 1);
  cbRefreshNameDiffers->SetChecked(s.OAuth2RefreshTokenNameDiffFromMappedField);
  edtRefreshName->setText(Q(s.OAuth2RefreshTokenName));
  (s.RequestType == rtGET ? rbGET : rbPOST)->SetChecked(true);
  // Needed even when no control changed its value, since the rules also set the tab, the tooltip
  // and the URL line.
  ApplyEnableRules();
}

// Reads the controls whether they are enabled or not, so values behind a switched-off option are
// kept and not reset. It changes nothing in the form, which lets TestOAuth2 use it for a snapshot
// while the dialog is open.
void TfrmRSSConfig::WriteBack(TRSSSettings& s) const {
  WriteBackFeedControls(s);
  s.AuthName = S(edtAuthName->Text());
  s.AuthPassword = S(edtAuthPassword->Text());
  s.PreemptiveAuth = cbPreemptive->Checked();
  s.UseAuthentication = cbUseAuth->Checked();
  // The item data holds the encoding; the position in the list is not the stored value.
  s.Encoding = static_cast<TRSSEncoding>(cbEncoding->currentData().toInt());
  // XML is what remains when none of the other three is checked, matching the fallback in Fill.
  s.DataFormat = rbJSON->Checked() ? ftJSON : rbAutomatic->Checked() ? ftAutomatic : rbText->Checked() ? ftTEXT : ftXML;
  s.HeaderRow = cbHeaderRow->Checked();
  s.IgnoreEmptyRow = cbIgnoreEmpty->Checked();
  s.QuoteChar = cbQuote->currentIndex() == 0 ? qecQuote : cbQuote->currentIndex() == 1 ? qecApostrophe : qecNoQuotes;
  s.EscapeType = rbBackslash->Checked() ? qetBackslashPrefix : qetTwoQuotes;
  // A code no character shows (0, or none at all) stays as it was unless the text changed.
  s.Delimiter = cbDelimiter->currentIndex() == kDelimiterOther && edtDelimiter->text() == FDelimiterShown
                    ? FDelimiter
                    : DelimiterFromChoice(cbDelimiter->currentIndex(), S(edtDelimiter->Text()));
  // The edit counts for "Other..." alone: index 1 gives "<br>" whatever text is left in the edit.
  s.Newline = NewlineFromChoice(cbNewline->currentIndex(), S(edtNewline->Text()));
  // The tables have already written their edits into these lists, so there is nothing to collect
  // from the cells.
  s.CustomHeaders = FParams;
  s.TablePresets = FTables;
  s.URLMacros = FURLMacros;
  s.OAuth2Authorization = cbOAuth2->Checked();
  s.OAuth2GrantType = cbGrantType->currentIndex();
  s.OAuth2Resource = S(edtResource->Text());
  s.OAuth2AuthType = cbAuthType->currentIndex();
  s.OAuth2BasicAuthUserName = S(edtOAuthUser->Text());
  s.OAuth2BasicAuthPassword = S(edtOAuthPassword->Text());
  s.OAuth2APIKeyAuthKey = S(edtKey->Text());
  s.OAuth2APIKeyAuthValue = S(edtKeyValue->Text());
  s.OAuth2APIKeyAuthAddTo = cbKeyAddTo->currentIndex();
  s.OAuth2ContentType = cbContentType->currentData().toInt();
  // From here on the texts lose their outer blanks. The credentials, keys and resource above are
  // stored exactly as typed, and TestOAuth2 trims those in its own copy.
  s.OAuth2ContentValue = Trimmed(edtBody);
  s.OAuth2AccessTokenFieldName = Trimmed(edtAccessField);
  s.OAuth2TokenExpiresFieldName = Trimmed(edtExpiresField);
  s.OAuth2RefreshTokenFieldName = Trimmed(edtRefreshField);
  s.OAuth2RefreshTokenResource = Trimmed(edtRefreshResource);
  s.OAuth2RefreshTokenFieldAddTo = cbRefreshAddTo->currentIndex();
  s.OAuth2RefreshTokenNameDiffFromMappedField = cbRefreshNameDiffers->Checked();
  s.OAuth2RefreshTokenName = Trimmed(edtRefreshName);
  s.RequestType = rbGET->Checked() ? rtGET : rtPOST;
}

// Works out enabled and visible states from the current controls and changes no setting, so it can
// run at any time and as often as needed. It touches controls on all the tabs, so they must all
// exist before the first call.
void TfrmRSSConfig::ApplyEnableRules() {
  const bool xml = rbXML->Checked(), dynamic = rbDynamicURL->Checked();
  edtXSLT->setEnabled(xml);
  spinCacheTimeout->setEnabled(dynamic);
  spinDataTimeout->setEnabled(dynamic);
  // Switching to the on-demand URL disables this box but leaves its tick, so the choice is still
  // there on switching back.
  cbUseTables->setEnabled(rbStaticURL->Checked());
  btnDelete->setEnabled(!ParamTree->selectedRanges().isEmpty());
  btnDeleteMacro->setEnabled(!MacroTree->selectedRanges().isEmpty());
  // On-demand mode shows the presets tab even when the box is clear; in static mode the box
  // decides.
  PageControl->setTabVisible(PageControl->indexOf(tsTablePresets), dynamic || cbUseTables->Checked());
  gbAuth->setEnabled(cbUseAuth->Checked());
  gbProxy->setEnabled(cbUseProxy->Checked());
  gbRequestType->setEnabled(cbOAuth2->Checked());
  gbOAuth2->setEnabled(cbOAuth2->Checked());
  gbTextFormat->setEnabled(rbText->Checked() || rbAutomatic->Checked());
  edtDelimiter->setEnabled(cbDelimiter->currentIndex() == kDelimiterOther);
  edtNewline->setEnabled(cbNewline->currentIndex() == kNewlineOther);
  gbMapRefresh->setEnabled(cbGrantType->currentIndex() == 1);
  // The two groups take turns in the same place: index 0 shows user name and password, index 1 the
  // API key.
  gbBasicAuth->setVisible(cbAuthType->currentIndex() == 0);
  gbAPIKey->setVisible(cbAuthType->currentIndex() == 1);
  edtBody->setEnabled(cbContentType->currentIndex() > 0);
  cbContentType->setToolTip(cbContentType->currentText());
  edtRefreshName->setEnabled(cbRefreshNameDiffers->Checked());
  lblURLInfo->setText(Q(contract::URLInfoLine(dynamic, cbUseTables->Checked())));
}

// Runs the OAuth2 requests with the values now in the dialog, saved or not, and returns at once;
// the report appears in the memo later. It must be called in the window thread because it reads
// and changes controls.
void TfrmRSSConfig::TestOAuth2() {
  // exchange sets the flag and returns its previous value, so a second call during a test leaves
  // without starting another thread.
  if (FTestRunning.exchange(true)) return;
  // A finished thread stays joinable until it is joined, and assigning a new one over it would
  // terminate the program. The wait is short: the flag is cleared by the call the old thread
  // posted as its last step.
  if (FTest.joinable()) FTest.join();
  // The worker gets its own copy, since controls may be read in the window thread only.
  TRSSSettings settings;
  WriteBack(settings);
  // The dialog's values, trimmed.
  for (auto* text : {&settings.OAuth2Resource, &settings.OAuth2BasicAuthUserName, &settings.OAuth2BasicAuthPassword,
                     &settings.OAuth2APIKeyAuthKey, &settings.OAuth2APIKeyAuthValue})
    *text = S(Q(*text).trimmed());
  memoResult->Clear();
  btnTest->setEnabled(false);
  // The worker holds its own reference to the state and does not capture the form. The HTTP client
  // therefore stays valid for as long as the request needs it.
  std::shared_ptr<TState> state = FState;
  FTest = std::thread([state, settings] {
    // Blocks this thread until the requests are done or the destructor aborts the client.
    const std::vector<std::string> lines = RunOAuth2Test(settings, state->Client);
    QStringList text;
    for (const auto& line : lines) text << Q(line);
    // Posted to the application object and not to the form, which may be gone by then. The queued
    // connection carries the call over to the window thread, where touching the controls is
    // allowed.
    QMetaObject::invokeMethod(
        qApp,
        [state, text] {
          // The form was closed after the worker queued its result, so there is nowhere to show
          // it.
          if (!state->Form) return;
          state->Form->memoResult->SetLines(text);
          state->Form->btnTest->setEnabled(true);
          // Cleared last, when the memo is filled, so anyone who sees the test as finished also
          // sees its text.
          state->Form->FTestRunning.store(false);
        },
        Qt::QueuedConnection);
  });
}

// Settings changes only when the user accepts; on Cancel it keeps its old values and the result is
// false. Filling anew on each call also drops edits left over from an earlier, cancelled round on
// the same form.
bool TfrmRSSConfig::Execute(TRSSSettings& Settings) {
  Fill(Settings);
  PageControl->setCurrentIndex(0);
  if (exec() != QDialog::Accepted) return false;
  WriteBack(Settings);
  return true;
}

// Entry point for callers that have a settings record but no form of their own.
bool RunRSSConfigDialog(TRSSSettings& Settings) { return contract::ui::RunSettingsDialog<TfrmRSSConfig>(Settings); }

}  // namespace quillan::plugins::rss::ui
