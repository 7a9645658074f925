// The RSS/HTTP settings dialog offscreen: every setting through the dialog and back, the
// text-format lists' mapping with every delimiter code, lists that refuse typing, the
// enable rules, Cancel, and the OAuth2 test against the feed server's token endpoint,
// against a closed port and against endpoints that never finish while the dialog closes.
#include "plugins/RSSQuill/ui/rss_config_form.h"

#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "contract/ui/setup_form.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/spin_edit.h"
#include "controls/memo.h"
#include "controls/radio_button.h"
#include "controls/tests/widget_test_support.h"
#include "foundation/tests/peer_process.h"
#include "plugins/RSSQuill/rss_config_choices.h"
#include "plugins/RSSQuill/tests/feed_server.h"

namespace quillan::plugins::rss::ui {
namespace {

using controls::testing::App;

// Values that can survive the trip through the dialog. Basic authentication is on and OAuth2 off
// because the dialog lets just one of them be ticked. Content type 93 is one of the listed
// entries; an unlisted code would come back as the first entry. The texts have no blanks at their
// ends, since WriteBack trims several of them.
TRSSSettings Everything() {
  TRSSSettings s;
  s.URL = "http://h/%table%";
  s.Interval = 1234;
  s.WrapIndices = false;
  s.UseAuthentication = true;
  s.PreemptiveAuth = true;
  s.AuthName = "u";
  s.AuthPassword = "p";
  s.Encoding = encodeUTF16LE;
  s.UseProxy = true;
  s.ProxyHost = "proxy";
  s.ProxyPort = 3128;
  s.DataFormat = ftTEXT;
  s.SaveData = true;
  s.XSLTFileName = "/x.xslt";
  s.UseTables = true;
  s.DynamicURL = false;
  s.CacheTimeout = 700;
  s.DataTimeout = 900;
  s.HeaderRow = true;
  s.IgnoreEmptyRow = true;
  s.QuoteChar = qecApostrophe;
  s.EscapeType = qetBackslashPrefix;
  s.Delimiter = 124;
  s.Newline = "^p";
  s.OAuth2Authorization = false;
  s.OAuth2Resource = "http://t/token";
  s.OAuth2GrantType = 1;
  s.OAuth2AuthType = 1;
  s.OAuth2BasicAuthUserName = "id";
  s.OAuth2BasicAuthPassword = "pw";
  s.OAuth2APIKeyAuthKey = "key";
  s.OAuth2APIKeyAuthValue = "kv";
  s.OAuth2APIKeyAuthAddTo = 0;
  s.OAuth2ContentType = 93;
  s.OAuth2ContentValue = "a=b";
  s.OAuth2RefreshTokenFieldName = "rt";
  s.OAuth2AccessTokenFieldName = "at";
  s.OAuth2TokenExpiresFieldName = "ex";
  s.OAuth2RefreshTokenResource = "http://t/refresh";
  s.OAuth2RefreshTokenFieldAddTo = 0;
  s.OAuth2RefreshTokenNameDiffFromMappedField = true;
  s.OAuth2RefreshTokenName = "other";
  s.RequestType = rtGET;
  s.CustomHeaders.Add("X-A", "1");
  s.TablePresets.Add("T", "t.csv");
  s.URLMacros.Add("m", "v");
  return s;
}

// Compares the three pair lists by their counts alone and the remaining settings as one joined
// string, so a failure prints both sides in full. Works on copies because it clears the lists.
void ExpectSame(const TRSSSettings& A, const TRSSSettings& B) {
  TRSSSettings a = A, b = B;
  EXPECT_EQ(a.CustomHeaders.Count(), b.CustomHeaders.Count());
  EXPECT_EQ(a.TablePresets.Count(), b.TablePresets.Count());
  EXPECT_EQ(a.URLMacros.Count(), b.URLMacros.Count());
  for (auto* s : {&a, &b}) s->CustomHeaders.Clear(), s->TablePresets.Clear(), s->URLMacros.Clear();
  // A setting is compared only if it is part of this string, so a new one has to be added here to
  // be covered.
  auto text = [](const TRSSSettings& S) {
    return S.URL + "|" + std::to_string(S.Interval) + std::to_string(S.WrapIndices) + std::to_string(S.UseAuthentication) +
           std::to_string(S.PreemptiveAuth) + S.AuthName + S.AuthPassword + std::to_string(S.Encoding) +
           std::to_string(S.UseProxy) + S.ProxyHost + std::to_string(S.ProxyPort) + std::to_string(S.DataFormat) +
           std::to_string(S.SaveData) + S.XSLTFileName + std::to_string(S.UseTables) + std::to_string(S.DynamicURL) +
           std::to_string(S.CacheTimeout) + std::to_string(S.DataTimeout) + std::to_string(S.HeaderRow) +
           std::to_string(S.IgnoreEmptyRow) + std::to_string(S.QuoteChar) + std::to_string(S.EscapeType) +
           std::to_string(S.Delimiter) + S.Newline + std::to_string(S.OAuth2Authorization) + S.OAuth2Resource +
           std::to_string(S.OAuth2GrantType) + std::to_string(S.OAuth2AuthType) + S.OAuth2BasicAuthUserName +
           S.OAuth2BasicAuthPassword + S.OAuth2APIKeyAuthKey + S.OAuth2APIKeyAuthValue +
           std::to_string(S.OAuth2APIKeyAuthAddTo) + std::to_string(S.OAuth2ContentType) + S.OAuth2ContentValue +
           S.OAuth2RefreshTokenFieldName + S.OAuth2AccessTokenFieldName + S.OAuth2TokenExpiresFieldName +
           S.OAuth2RefreshTokenResource + std::to_string(S.OAuth2RefreshTokenFieldAddTo) +
           std::to_string(S.OAuth2RefreshTokenNameDiffFromMappedField) + S.OAuth2RefreshTokenName +
           std::to_string(S.RequestType);
  };
  EXPECT_EQ(text(a), text(b));
}

TEST(RSSConfigForm, EverySettingThroughTheDialogAndBack) {
  App();
  TfrmRSSConfig form;
  const TRSSSettings in = Everything();
  form.Fill(in);
  // Code 124 has no entry of its own in the list, so it lands on "Other..." with the character
  // itself in the edit.
  EXPECT_EQ(form.cbDelimiter->currentIndex(), kDelimiterOther);
  EXPECT_EQ(form.edtDelimiter->Text(), "|");
  TRSSSettings out;
  form.WriteBack(out);
  ExpectSame(in, out);
  // ExpectSame sees only the number of pairs, so one value is checked by itself.
  EXPECT_EQ(out.TablePresets.Items()[0]->Value, "t.csv");
}

TEST(RSSConfigForm, TextFormatChoices) {
  std::string other;
  struct Case {
    std::int32_t Code;
    int Index;
    std::string Other;
  } delimiters[] = {{44, 0, ""}, {58, 1, ""}, {59, 2, ""}, {9, 3, ""}, {1, 4, ""}, {124, 5, "|"}};
  // Both directions are checked. A listed code must also empty the text for "Other...", which
  // still holds the result of the call before; code 1 is the entry "None".
  for (const auto& c : delimiters) {
    EXPECT_EQ(DelimiterChoice(c.Code, other), c.Index);
    EXPECT_EQ(other, c.Other);
    EXPECT_EQ(DelimiterFromChoice(c.Index, c.Other), c.Code);
  }
  // "Other..." with an empty edit gives code 0, while an index past the six entries throws.
  EXPECT_EQ(DelimiterFromChoice(kDelimiterOther, ""), 0);
  EXPECT_THROW(DelimiterFromChoice(6, ""), std::invalid_argument);
  EXPECT_EQ(NewlineChoice("<BR>", other), 1);  // case ignored, stored back as "<br>"
  EXPECT_EQ(NewlineFromChoice(1, ""), "<br>");
  EXPECT_EQ(NewlineChoice("\x01", other), 0);
  // Text that matches no entry selects "Other..." and is handed back unchanged, here "~~".
  EXPECT_EQ(NewlineChoice("~~", other), kNewlineOther);
  EXPECT_EQ(other, "~~");
  EXPECT_EQ(NewlineFromChoice(kNewlineOther, ""), "");
  // The newline list has seven entries, 0 to 6, so 7 is the first index past its end.
  EXPECT_THROW(NewlineFromChoice(7, ""), std::invalid_argument);
}

// Every code the delimiter setting can hold comes back from the dialog as it went in.
TEST(RSSConfigForm, EveryDelimiterCodeRoundTrips) {
  std::string other;
  // Covers the Unicode range up to its last code point, 0x10FFFF, leaving out codes that
  // IsDelimiterCharacter rejects.
  for (std::int32_t code = 1; code <= 0x10FFFF; ++code) {
    if (!IsDelimiterCharacter(code)) continue;
    const int index = DelimiterChoice(code, other);
    // An assertion rather than an expectation: the first mismatch ends the test instead of filling
    // the log with up to a million lines.
    ASSERT_EQ(DelimiterFromChoice(index, other), code) << code;
  }
  App();
  TfrmRSSConfig form;
  // Beside ordinary characters of one to four UTF-8 bytes, the list holds numbers that are no
  // character: a surrogate (0xD800), one past the Unicode range (0x110000) and a negative one. The
  // edit cannot express those, so they return only because the form remembers the code it was
  // filled with. One form serves all codes, so each Fill must also replace what the previous one
  // remembered.
  for (const std::int32_t code : {166, 254, 182, 124, 0, 2, 0x7F, 0x80, 0xFF, 0x4E2D, 0xFFFD, 0x1F600, 0x10FFFF,
                                  0xD800, 0x110000, -5}) {
    TRSSSettings in;
    in.Delimiter = code;
    form.Fill(in);
    TRSSSettings out;
    form.WriteBack(out);
    EXPECT_EQ(out.Delimiter, code);
  }
  // Typed: the character's code, whatever its size; only one character fits.
  for (const auto& [typed, code] : std::vector<std::pair<QString, std::int32_t>>{
           {QString::fromUtf8("\xC3\xBE"), 254}, {QString::fromUtf8("\xF0\x9F\x98\x80"), 0x1F600}}) {
    // Starts from default settings, then picks "Other..." and empties the edit, so that the keys
    // sent next are its whole content.
    form.Fill(TRSSSettings());
    form.cbDelimiter->setCurrentIndex(kDelimiterOther);
    form.edtDelimiter->clear();
    // As a keyboard sends them: one event per character, whatever its size.
    for (const QString& key : {typed, QString("x")})
      QTest::sendKeyEvent(QTest::Click, form.edtDelimiter, Qt::Key_unknown, key, Qt::NoModifier);
    // The "x" sent second must have been refused, because one character is already there. The
    // emoji takes two UTF-16 units and still counts as one.
    EXPECT_EQ(form.edtDelimiter->text(), typed);
    TRSSSettings out;
    form.WriteBack(out);
    // Text that differs from what Fill showed is turned into its own code and not into the
    // remembered one.
    EXPECT_EQ(out.Delimiter, code);
  }
}

// The dialog's lists are drop-down lists: typing only moves between their entries.
TEST(RSSConfigForm, ListsRefuseTyping) {
  App();
  TfrmRSSConfig form;
  form.Fill(Everything());
  for (controls::TkzComboBox* box : {form.cbEncoding, form.cbDelimiter, form.cbNewline, form.cbQuote, form.cbGrantType,
                                     form.cbAuthType, form.cbKeyAddTo, form.cbContentType, form.cbRefreshAddTo}) {
    SCOPED_TRACE(box->currentText().toStdString());
    EXPECT_EQ(box->Style(), controls::TComboBoxStyle::csDropDownList);
    EXPECT_FALSE(box->isEditable());
    // The keys may move the selection to another entry, so the check is not that the text stays
    // the same but that it is still one of the list's entries.
    QTest::keyClicks(box, "zq~");
    EXPECT_GE(box->findText(box->currentText()), 0);
  }
}

TEST(RSSConfigForm, EnableRules) {
  App();
  TfrmRSSConfig form;
  TRSSSettings s;
  s.DataFormat = ftXML;
  form.Fill(s);
  // Hiding a tab keeps its index, so the position is looked up once and used for the later checks.
  const int presets = form.PageControl->indexOf(form.tsTablePresets);
  EXPECT_FALSE(form.PageControl->isTabVisible(presets));
  EXPECT_FALSE(form.gbTextFormat->isEnabled());
  EXPECT_TRUE(form.edtXSLT->isEnabled());
  EXPECT_FALSE(form.spinCacheTimeout->isEnabled());
  // The rules are applied by hand after each programmatic change to a check box or radio button,
  // so the result does not depend on whether SetChecked runs the handlers.
  form.cbUseTables->SetChecked(true);
  form.ApplyEnableRules();
  EXPECT_TRUE(form.PageControl->isTabVisible(presets));
  // On demand disables the presets box but keeps its state.
  form.rbDynamicURL->SetChecked(true);
  form.ApplyEnableRules();
  EXPECT_FALSE(form.cbUseTables->isEnabled());
  EXPECT_TRUE(form.cbUseTables->Checked());
  EXPECT_TRUE(form.spinCacheTimeout->isEnabled());
  form.rbText->SetChecked(true);
  form.ApplyEnableRules();
  EXPECT_TRUE(form.gbTextFormat->isEnabled());
  EXPECT_FALSE(form.edtXSLT->isEnabled());
  EXPECT_FALSE(form.edtDelimiter->isEnabled());
  // No call to ApplyEnableRules here: the list's own index signal has to drive the rules.
  form.cbDelimiter->setCurrentIndex(kDelimiterOther);
  EXPECT_TRUE(form.edtDelimiter->isEnabled());
  // Basic authentication and OAuth2 exclude each other.
  form.cbUseAuth->SetChecked(true);
  form.cbOAuth2->SetChecked(true);
  // Calls the handler directly, as a change by the user would; the handler is what clears the
  // other check box.
  form.cbOAuth2->OnChange(form.cbOAuth2);
  EXPECT_FALSE(form.cbUseAuth->Checked());
  EXPECT_TRUE(form.gbOAuth2->isEnabled());
  form.cbUseAuth->SetChecked(true);
  form.cbUseAuth->OnChange(form.cbUseAuth);
  EXPECT_FALSE(form.cbOAuth2->Checked());
  form.cbOAuth2->SetChecked(true);
  form.cbOAuth2->OnChange(form.cbOAuth2);
  // The form is never shown, so isVisible would be false for everything in it. isVisibleTo and
  // isHidden tell what the rules decided.
  EXPECT_FALSE(form.gbAPIKey->isVisibleTo(&form));
  EXPECT_FALSE(form.gbBasicAuth->isHidden());
  form.cbAuthType->setCurrentIndex(1);
  EXPECT_FALSE(form.gbAPIKey->isHidden());
  EXPECT_TRUE(form.gbBasicAuth->isHidden());
  // The first content type is "none", which has no body to edit; index 2 is a real type and opens
  // the edit.
  EXPECT_FALSE(form.edtBody->isEnabled());
  form.cbContentType->setCurrentIndex(2);
  EXPECT_TRUE(form.edtBody->isEnabled());
}

TEST(RSSConfigForm, CancelChangesNothing) {
  App();
  TRSSSettings s = Everything();
  const TRSSSettings before = s;
  TfrmRSSConfig form;
  // Execute blocks in the dialog's event loop. A zero timer set beforehand fires once that loop
  // runs, which is after Fill, so the edits land in a filled dialog.
  QTimer::singleShot(0, &form, [&] {
    form.edtURL->setText("http://changed/");
    form.cbWrap->SetChecked(true);
    form.reject();
  });
  EXPECT_FALSE(form.Execute(s));
  // Both edits, the URL and the wrap box, are among the values ExpectSame compares, so either one
  // leaking through Cancel would show.
  ExpectSame(s, before);
  QTimer::singleShot(0, &form, [&] {
    // The second round runs on the same form and is accepted; the blanks around the URL must not
    // reach the settings.
    form.edtURL->setText("  http://changed/  ");
    form.accept();
  });
  EXPECT_TRUE(form.Execute(s));
  EXPECT_EQ(s.URL, "http://changed/");
}

// Waits up to 1000 times 10 ms, about ten seconds, and then returns whatever the memo holds. The
// wait must keep the event loop running, because the test's result arrives as a queued call on
// this thread.
QString WaitForTest(TfrmRSSConfig& Form) {
  for (int i = 0; i < 1000 && (Form.TestRunning() || Form.memoResult->Text().isEmpty()); ++i) QTest::qWait(10);
  return Form.memoResult->Text();
}

TEST(RSSConfigForm, OAuth2TestShowsMaskedTokensAndFailures) {
  App();
  rss::testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/token", {200, "OK", "application/json",
                                  R"({"access_token":"abcd","refresh_token":"R1","expires_in":60})",
                                  {"X-Expect-Authorization: Basic aWQ6cHc="}}));
  // The expected query holds R1, the refresh token from the /token reply, which ties the second
  // request to the outcome of the first.
  ASSERT_TRUE(feed.Set("/refresh", {200, "OK", "application/json",
                                    R"({"access_token":"efgh","refresh_token":"R2","expires_in":90})",
                                    {"X-Expect-Query: refresh_token=R1"}}));
  TfrmRSSConfig form;
  TRSSSettings s;
  s.OAuth2Authorization = true;
  s.OAuth2Resource = feed.URL("/token");
  s.OAuth2BasicAuthUserName = "id";
  s.OAuth2BasicAuthPassword = "pw";
  // Grant type 1 is the refresh token grant, so the test goes on from the token endpoint to the
  // refresh endpoint.
  s.OAuth2GrantType = 1;
  s.OAuth2RefreshTokenResource = feed.URL("/refresh");
  form.Fill(s);
  form.TestOAuth2();
  const QString text = WaitForTest(form);
  // Tokens appear as asterisks while plain values such as the lifetime of 60 stay readable.
  // Neither reply's access token may turn up anywhere in the memo.
  EXPECT_TRUE(text.contains("access_token:****")) << text.toStdString();
  EXPECT_TRUE(text.contains("expires_in: 60"));
  EXPECT_TRUE(text.contains("#Refresh Token generated successfully!#")) << text.toStdString();
  EXPECT_FALSE(text.contains("abcd"));
  EXPECT_FALSE(text.contains("efgh"));
  EXPECT_NE(feed.Headers("/token").find("User-Agent: Vorpane Quillan Server - Test"), std::string::npos);

  // A closed port: the failure is in the memo and the dialog goes on.
  const std::uint16_t closed = FreePort();
  s.OAuth2Resource = "http://127.0.0.1:" + std::to_string(closed) + "/token";
  form.Fill(s);
  // TestOAuth2 empties the memo and marks itself running before it returns, so WaitForTest cannot
  // pick up the text of the previous run.
  form.TestOAuth2();
  EXPECT_TRUE(WaitForTest(form).startsWith("Query: ")) << form.memoResult->Text().toStdString();
  EXPECT_TRUE(form.memoResult->Text().contains("Exception: "));
  // The button is enabled again by the same queued call that fills the memo, so a failed request
  // must get that far too.
  EXPECT_TRUE(form.btnTest->isEnabled());
}

// Closing the dialog while its test waits for an endpoint that never answers, or that
// trickles bytes for ever, aborts the request instead of waiting for it.
TEST(RSSConfigForm, ClosingDuringAnOAuth2TestDoesNotWait) {
  App();
  rss::testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  for (const char* path : {"/hang", "/trickle"}) {
    SCOPED_TRACE(path);
    // Created on the heap so that its destruction can be timed by itself.
    auto* form = new TfrmRSSConfig;
    TRSSSettings s;
    s.OAuth2Authorization = true;
    s.OAuth2Resource = feed.URL(path);
    form->Fill(s);
    form->TestOAuth2();
    // Waits up to five seconds for the request to reach the server. Closing earlier could abort a
    // request that had not started and prove nothing.
    for (int i = 0; i < 500 && feed.Count(path) == 0; ++i) QTest::qWait(10);
    ASSERT_EQ(feed.Count(path), 1);
    // Gives the client a moment to get from sending the request to waiting for, or reading, the
    // reply.
    QTest::qWait(100);
    const auto start = std::chrono::steady_clock::now();
    delete form;
    // The destructor joins the worker thread, so the time measured includes the end of the
    // request. Neither endpoint ever finishes by itself, so staying under three seconds takes a
    // working abort.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

}  // namespace
}  // namespace quillan::plugins::rss::ui
