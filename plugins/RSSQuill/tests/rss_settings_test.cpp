// Settings of the RSS/HTTP source: stored defaults, a full round trip through the stored
// text, the stored forms of secrets, the key setting, redaction of logged URLs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "contract/xml_i.h"
#include "foundation/xml_document.h"
#include "platform/http_client.h"
#include "platform/registry.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/RSSQuill/rss_poll_thread.h"
#include "plugins/RSSQuill/rss_source.h"

namespace quillan::plugins::rss {
namespace {

using plugins::testing::TSettingsSpec;

// Parses the text and loads it into a freshly built TRSSSettings, so a key missing from the text
// shows what the loader puts there, not what an earlier test left. The key defaults to the
// built-in one and not to RSSCryptKey(), which keeps the callers independent of the registry.
TRSSSettings LoadFrom(const std::string& Text, const std::string& Key = DefaultRSSCryptKey()) {
  foundation::TXMLUnicode doc;
  doc.LoadFromString(Text);
  // The loader is handed no position of its own, so the root has to be made the current element
  // before the document is wrapped.
  doc.SetCurrentElement(doc.Root());
  contract::TXMLi xml(&doc);
  TRSSSettings s;
  LoadRSSSettings(&xml, s, Key);
  return s;
}

// Counterpart of LoadFrom: writes the settings under a new "settings" root and returns the text,
// which LoadFrom can read back with the same key.
std::string SaveText(const TRSSSettings& S, const std::string& Key = DefaultRSSCryptKey()) {
  foundation::TXMLUnicode doc;
  doc.CreateElement("settings");
  contract::TXMLi xml(&doc);
  SaveRSSSettings(&xml, S, Key);
  doc.SetWriteDocType(false);
  std::string text;
  doc.SaveToString(text, false);
  return text;
}

// Pins what a stored document without any keys loads as. These values are separate from those of a
// newly constructed TRSSSettings, as WrapIndices shows, so changing a member initialiser is not
// the same as changing a stored default.
TEST(RSSSettings, EmptyElementGivesStoredDefaults) {
  const TRSSSettings s = LoadFrom("<settings/>");
  EXPECT_EQ(s.URL, "");
  EXPECT_EQ(s.Interval, 5000);
  EXPECT_FALSE(s.WrapIndices);  // a new source wraps, a stored one without "wrap" does not
  EXPECT_TRUE(TRSSSettings().WrapIndices);
  EXPECT_FALSE(s.UseAuthentication || s.PreemptiveAuth || s.UseProxy || s.SaveData || s.UseTables || s.DynamicURL);
  EXPECT_EQ(s.Encoding, encodeAuto);
  EXPECT_EQ(s.ProxyPort, 80);
  EXPECT_EQ(s.DataFormat, ftAutomatic);
  EXPECT_EQ(s.CacheTimeout, 10000);
  EXPECT_EQ(s.DataTimeout, 2500);
  EXPECT_FALSE(s.HeaderRow || s.IgnoreEmptyRow);
  EXPECT_EQ(s.QuoteChar, qecQuote);
  EXPECT_EQ(s.EscapeType, qetTwoQuotes);
  EXPECT_EQ(s.Delimiter, 44);
  EXPECT_EQ(s.Newline, "\x01");
  EXPECT_FALSE(s.OAuth2Authorization);
  EXPECT_EQ(s.OAuth2APIKeyAuthAddTo, 1);
  EXPECT_EQ(s.OAuth2RefreshTokenFieldAddTo, 1);
  EXPECT_EQ(s.OAuth2RefreshTokenFieldName, "refresh_token");
  EXPECT_EQ(s.OAuth2AccessTokenFieldName, "access_token");
  EXPECT_EQ(s.OAuth2TokenExpiresFieldName, "expires_in");
  EXPECT_EQ(s.OAuth2RefreshTokenName, "refresh_token");
  EXPECT_EQ(s.RequestType, rtPOST);
  // The counts are unsigned, so the sum can be 0 only when each of the three lists is empty.
  EXPECT_EQ(s.CustomHeaders.Count() + s.TablePresets.Count() + s.URLMacros.Count(), 0u);
}

// Fills the settings with values such as 750 for an interval that loads as 5000 by default. A key
// that the loader skipped would fall back to its default and show up in the second saved text.
TEST(RSSSettings, EveryKeyRoundTripsThroughTheStoredText) {
  TRSSSettings s;
  // The ampersand is markup in XML, so the URL survives only if it is escaped on saving and
  // unescaped on loading.
  s.URL = "http://feeds.example/x?a=1&b=2";
  s.Interval = 750;
  s.WrapIndices = false;
  s.UseAuthentication = s.PreemptiveAuth = true;
  s.AuthName = "user";
  // The letter outside ASCII makes the encryption and the stored form cope with bytes above 127.
  s.AuthPassword = "pässword";
  s.Encoding = encodeISO8859;
  s.UseProxy = true;
  s.ProxyHost = "proxy.local";
  s.ProxyPort = 3128;
  s.DataFormat = ftTEXT;
  s.SaveData = true;
  s.XSLTFileName = "/tmp/a.xsl";
  s.UseTables = true;
  s.DynamicURL = true;
  s.CacheTimeout = 1234;
  s.DataTimeout = 99;
  s.HeaderRow = s.IgnoreEmptyRow = true;
  s.QuoteChar = qecApostrophe;
  s.EscapeType = qetBackslashPrefix;
  s.Delimiter = 9;
  // XML 1.0 does not allow this control character in a document, which makes it a hard case for
  // the round trip.
  s.Newline = "\x01";
  s.OAuth2Authorization = true;
  s.OAuth2Resource = "https://auth/token";
  s.OAuth2GrantType = 1;
  s.OAuth2AuthType = 1;
  s.OAuth2BasicAuthUserName = "client";
  s.OAuth2BasicAuthPassword = "client-secret";
  s.OAuth2APIKeyAuthKey = "x-api-key";
  s.OAuth2APIKeyAuthValue = "k3y";
  s.OAuth2APIKeyAuthAddTo = 0;
  s.OAuth2ContentType = 93;
  s.OAuth2ContentValue = "grant_type=client_credentials";
  s.OAuth2RefreshTokenFieldName = "rt";
  s.OAuth2AccessTokenFieldName = "at";
  s.OAuth2TokenExpiresFieldName = "exp";
  s.OAuth2RefreshTokenResource = "https://auth/refresh";
  s.OAuth2RefreshTokenFieldAddTo = 0;
  s.OAuth2RefreshTokenNameDiffFromMappedField = true;
  s.OAuth2RefreshTokenName = "refresh";
  s.RequestType = rtGET;
  s.CustomHeaders.Add("X-One", "1");
  // A header with an empty value is still an entry and must not be dropped; the count of 2 below
  // checks that.
  s.CustomHeaders.Add("X-Two", "");
  s.TablePresets.Add("scores", "/scores.xml");
  s.URLMacros.Add("season", "2026");

  const std::string text = SaveText(s);
  // Stored as numbers and encrypted, never in the clear.
  EXPECT_NE(text.find("<TXTDelimiter>9</TXTDelimiter>"), std::string::npos) << text;
  // This flag tells the loader to decrypt the value. Without it the password is taken as plain
  // text, as the test on older files shows.
  EXPECT_NE(text.find("<authpasswordencrypted>1</authpasswordencrypted>"), std::string::npos);
  EXPECT_NE(text.find("<OAuth2APIKeyAuthValueEncrypted>1</OAuth2APIKeyAuthValueEncrypted>"), std::string::npos);
  // Searches the whole text, so a secret that leaked into some other element would be found as
  // well.
  for (const char* secret : {"pässword", "client-secret", "k3y"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;

  const TRSSSettings r = LoadFrom(text);
  // Saving the loaded settings again compares all stored keys in one go. It relies on the
  // encryption giving the same text for the same secret and key; a random salt would break this
  // comparison.
  EXPECT_EQ(SaveText(r), text);
  EXPECT_EQ(r.AuthPassword, "pässword");
  EXPECT_EQ(r.OAuth2BasicAuthPassword, "client-secret");
  EXPECT_EQ(r.OAuth2APIKeyAuthValue, "k3y");
  EXPECT_EQ(r.Newline, "\x01");
  EXPECT_EQ(r.Delimiter, 9);
  ASSERT_EQ(r.CustomHeaders.Count(), 2u);
  // Lists keep the order in which entries were added, counted from 0.
  EXPECT_EQ(r.CustomHeaders.Item(1).Name, "X-Two");
  EXPECT_EQ(r.TablePresets.Item(0).Value, "/scores.xml");
  EXPECT_EQ(r.URLMacros.Item(0).Name, "season");
}

// The password and the API key carry no "encrypted" flag here and are read as plain text. The
// OAuth2 client secret has no flag either, yet it is decrypted, so it has to be written through
// EncryptSecret.
TEST(RSSSettings, PlainTextSecretsOfOlderFilesAreReadAsTheyStand) {
  const std::string key = DefaultRSSCryptKey();
  const TRSSSettings plain = LoadFrom(
      "<settings><authpassword>open</authpassword><OAuth2APIKeyAuthValue>apikey</OAuth2APIKeyAuthValue>"
      "<OAuth2BasicAuthPassword>" + EncryptSecret("cs", key) + "</OAuth2BasicAuthPassword></settings>");
  EXPECT_EQ(plain.AuthPassword, "open");
  EXPECT_EQ(plain.OAuth2APIKeyAuthValue, "apikey");
  EXPECT_EQ(plain.OAuth2BasicAuthPassword, "cs");
  // A flag that is present but 0 means the same as a missing one.
  const TRSSSettings flagged = LoadFrom("<settings><authpasswordencrypted>0</authpasswordencrypted>"
                                        "<authpassword>still-open</authpassword></settings>");
  EXPECT_EQ(flagged.AuthPassword, "still-open");
}

TEST(RSSSettings, KeyIsTheBuiltInOneUnlessTheRegistrySetsIt) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char folder[] = "/tmp/quillan-rsskey-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Has to come before the first registry access: the lookups below must find an empty store and
  // not the settings of the user running the test.
  setenv("XDG_CONFIG_HOME", folder, 1);
  EXPECT_EQ(DefaultRSSCryptKey().size(), 26u);
  EXPECT_EQ(RSSCryptKey(), DefaultRSSCryptKey());
  {
    // The inner block destroys the writing registry object before RSSCryptKey() looks the value
    // up.
    platform::TRegistry registry(platform::TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(std::string("\\") + std::string(kRSSRegistryKey), true));
    ASSERT_TRUE(registry.WriteString("CryptKey", "another key of this site"));
  }
  // The same call returned the built-in key a moment ago, so the key is looked up anew and not
  // kept from the first call.
  EXPECT_EQ(RSSCryptKey(), "another key of this site");
  // A secret stored under one key does not read under the other.
  TRSSSettings s;
  s.AuthPassword = "pw";
  // Only inequality is checked, because what decryption with the wrong key yields is not fixed.
  EXPECT_NE(LoadFrom(SaveText(s, RSSCryptKey()), DefaultRSSCryptKey()).AuthPassword, "pw");
  EXPECT_EQ(LoadFrom(SaveText(s, RSSCryptKey()), RSSCryptKey()).AuthPassword, "pw");
  std::filesystem::remove_all(folder);
}

// Walks one source through two sets of settings without starting a download, and checks what its
// query methods report after each.
TEST(RSSSettings, SourceOperationsFollowTheSettings) {
  contract::TInterfacePtr<TRSSQuill> source(new TRSSQuill());
  plugins::testing::TRecordingWrapper wrapper;
  source->Init(&wrapper);
  plugins::testing::LoadSettings(*source, TSettingsSpec{{{"url", ""}, {"xslt", "/x.xsl"}}, {}});
  // Reading the last error also clears it, so the second call returns an empty text.
  EXPECT_EQ(source->GetLastError(), "No RSS address set..");
  EXPECT_EQ(source->GetLastError(), "");
  EXPECT_FALSE(source->Polling());
  // The description is the URL followed by the stylesheet, so with an empty URL it starts with the
  // space between them.
  EXPECT_EQ(source->GetConfigDescription(), " (xslt: /x.xsl)");
  EXPECT_TRUE(wrapper.HasLog("URL: ", false));
  // No dialog in this build: Configure refuses and changes nothing.
  EXPECT_FALSE(source->Configure());

  const std::string tables = plugins::testing::CaptureXML([&](contract::IXML* xml) { return source->GetTables(xml); });
  // Without presets the source still lists one table, with an empty name.
  EXPECT_NE(tables.find("<tables><table name=\"\"/></tables>"), std::string::npos) << tables;
  // Loading again replaces the earlier settings on the same source. Each inner list is one preset
  // with its name and value, and GetTables lists them in this order.
  plugins::testing::LoadSettings(*source, TSettingsSpec{{{"usetables", "1"}, {"ondemand", "1"}},
                                                         {{{"name", "a"}, {"val", "/a"}}, {{"name", "b"}, {"val", "/b"}}}});
  const std::string presets = plugins::testing::CaptureXML([&](contract::IXML* xml) { return source->GetTables(xml); });
  EXPECT_NE(presets.find("<table name=\"a\"/><table name=\"b\"/>"), std::string::npos) << presets;
  contract::TQuillanCaps caps;
  source->GetCaps(caps);
  EXPECT_TRUE(caps.bPrefetchData);
  // The wrapper is declared after the source and is destroyed first, so the source must stop and
  // let go of it before the test returns.
  source->BeforeShutdown();
  source->UnlinkWrapper();
}

// Replaces the dialog by a function that edits the settings it is given. Its result decides: true
// applies the edit, false keeps the old settings.
TEST(RSSSettings, ConfigureAppliesTheDialogsSettings) {
  contract::TInterfacePtr<TRSSQuill> source(new TRSSQuill());
  plugins::testing::TRecordingWrapper wrapper;
  source->Init(&wrapper);
  std::string nextURL;
  bool confirm = true;
  // Both variables are captured by reference, so each step below steers the same runner by
  // changing them.
  source->SetDialogRunner([&](TRSSSettings& S) {
    S.URL = nextURL;
    S.Interval = 0;
    S.Delimiter = 59;
    return confirm;
  });
  nextURL = "127.0.0.1:9/feed";
  EXPECT_TRUE(source->Configure());
  // Polling says that the poll thread is at work, not that a server answered; none is needed for
  // this test.
  EXPECT_TRUE(source->Polling());
  EXPECT_EQ(source->Settings().Delimiter, 59);
  EXPECT_TRUE(wrapper.HasLog("URL: 127.0.0.1:9/feed", false));
  // Cancel: the old settings poll again.
  confirm = false;
  nextURL = "http://elsewhere/";
  EXPECT_FALSE(source->Configure());
  EXPECT_TRUE(source->Polling());
  // The runner had already written the new URL into its argument, so the old value here shows that
  // a cancelled edit is thrown away.
  EXPECT_EQ(source->Settings().URL, "127.0.0.1:9/feed");
  // OK with no address: nothing polls.
  confirm = true;
  nextURL = "";
  EXPECT_TRUE(source->Configure());
  EXPECT_FALSE(source->Polling());
  // Configure's text ends in one full stop, while the one after loading settings ends in two. Both
  // tests compare the exact text.
  EXPECT_EQ(source->GetLastError(), "No RSS address set.");
  // A dialog that throws counts as Cancel, with an error line.
  source->SetDialogRunner([](TRSSSettings&) -> bool { throw std::runtime_error("no screen"); });
  EXPECT_FALSE(source->Configure());
  EXPECT_TRUE(wrapper.HasLog("Exception in Configure: no screen", true));
  source->BeforeShutdown();
  source->UnlinkWrapper();
}

TEST(RSSRedaction, LoggedURLsHideSecrets) {
  // The source logs its URL redacted, with its own password as a secret.
  contract::TInterfacePtr<TRSSQuill> source(new TRSSQuill());
  plugins::testing::TRecordingWrapper wrapper;
  source->Init(&wrapper);
  plugins::testing::LoadSettings(*source, TSettingsSpec{{{"url", "http://127.0.0.1:9/f/s3cr3t?token=zz"},
                                                         {"interval", "0"},
                                                         {"authpassword", "s3cr3t"}},
                                                        {}});
  // Two rules meet in this line. The path part is hidden because it equals the configured
  // password, and the token because of its parameter name, since "zz" is not a configured secret.
  EXPECT_TRUE(wrapper.HasLog("URL: http://127.0.0.1:9/f/(redacted)?token=(redacted)", false));
  EXPECT_EQ(source->GetConfigDescription(), "http://127.0.0.1:9/f/(redacted)?token=(redacted)");
  source->BeforeShutdown();
  source->UnlinkWrapper();
}

// BuildRequest and NormaliseInterval are static, so request and interval rules are checked without
// a thread or a server.
TEST(RSSPollThread, HeaderOrderAndIntervals) {
  TRSSPollSettings s;
  s.URL = "http://x/";
  s.CustomHeaders.Add("X-First", "1");
  s.CustomHeaders.Add("X-Second", "2");
  s.UseAuth = true;
  s.PreemptiveAuth = true;
  s.AuthName = "user";
  s.AuthPassword = "pass";
  platform::THttpRequest r = TRSSPollThread::BuildRequest(s);
  // Two custom headers, then Cache-Control, then Authorization. The custom ones come first and
  // keep their order.
  ASSERT_EQ(r.Headers.size(), 4u);
  EXPECT_EQ(r.Headers[0].first, "X-First");
  EXPECT_EQ(r.Headers[1].first, "X-Second");
  EXPECT_EQ(r.Headers[2], (std::pair<std::string, std::string>{"Cache-Control", "no-cache"}));
  // The Base64 form of "user:pass", as Basic authentication defines it.
  EXPECT_EQ(r.Headers[3], (std::pair<std::string, std::string>{"Authorization", "Basic dXNlcjpwYXNz"}));
  EXPECT_FALSE(r.ChallengeAuth);
  // Without the preemptive flag the credentials are not sent up front: the header goes, leaving
  // three, and ChallengeAuth is set so that they are used once the server asks.
  s.PreemptiveAuth = false;
  r = TRSSPollThread::BuildRequest(s);
  EXPECT_EQ(r.Headers.size(), 3u);
  EXPECT_TRUE(r.ChallengeAuth);
  EXPECT_EQ(r.ProxyHost, "");

  // Zero and negative intervals mean no timed polling. Positive ones are raised to at least 500,
  // so 100 becomes 500 while 500 and 5000 stay as they are.
  EXPECT_EQ(TRSSPollThread::NormaliseInterval(0), TRSSPollThread::kWaitForever);
  EXPECT_EQ(TRSSPollThread::NormaliseInterval(-5), TRSSPollThread::kWaitForever);
  EXPECT_EQ(TRSSPollThread::NormaliseInterval(100), 500u);
  EXPECT_EQ(TRSSPollThread::NormaliseInterval(500), 500u);
  EXPECT_EQ(TRSSPollThread::NormaliseInterval(5000), 5000u);
}

}  // namespace
}  // namespace quillan::plugins::rss
