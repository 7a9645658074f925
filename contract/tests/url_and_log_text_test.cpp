// WebSocket URLs as the client reads them, URLs as log lines show them, and received text
// made safe for a log line.
#include <gtest/gtest.h>

#include "contract/log_text.h"
#include "contract/document_browse.h"
#include "contract/websocket_client.h"

namespace quillan::contract {
namespace {

TEST(ParseWebSocketURL, PartsPortsAndErrors) {
  struct Case {
    std::string URL;
    bool EnableTLS;
    bool Ok, Secure;
    std::string Host;
    int Port;
    std::string Target, HostHeader;
  } cases[] = {
      {"ws://example.com", false, true, false, "example.com", 80, "/", "example.com"},
      {"ws://example.com", true, true, true, "example.com", 443, "/", "example.com"},
      {"WSS://u:p@example.com:8443/a/b?c=d#e", false, true, true, "example.com", 8443, "/a/b?c=d", "example.com:8443"},
      {"ws://[::1]:9000?x", false, true, false, "::1", 9000, "/?x", "[::1]:9000"},
      {"wss://host:443/", false, true, true, "host", 443, "/", "host"},
      {"ftp://host/", false, false, false, "", 0, "", ""},
      {"host/feed", false, false, false, "", 0, "", ""},
      {"ws://:80/", false, false, false, "", 0, "", ""},
      {"ws://host:0/", false, false, false, "", 0, "", ""},
      {"ws://host:70000/", false, false, false, "", 0, "", ""},
      {"ws://host:8x/", false, false, false, "", 0, "", ""},
      {"ws://[::1/", false, false, false, "", 0, "", ""},
      {"ws://host/a b", false, false, false, "", 0, "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.URL);
    TWebSocketURL url;
    std::string error;
    // A wrong result ends the test here, because the parts below mean nothing unless parsing went
    // as expected.
    ASSERT_EQ(ParseWebSocketURL(k.URL, k.EnableTLS, url, error), k.Ok) << error;
    if (!k.Ok) {
      // A URL can carry a user name and password, so the error text must not repeat it.
      EXPECT_EQ(error.find(k.URL), std::string::npos);
      continue;
    }
    EXPECT_EQ(url.Secure, k.Secure);
    EXPECT_EQ(url.Host, k.Host);
    EXPECT_EQ(url.Port, k.Port);
    EXPECT_EQ(url.Target, k.Target);
    EXPECT_EQ(url.HostHeader, k.HostHeader);
  }
}

TEST(WebSocketClient, StopWithoutStartAndAttemptWithoutStartDoNothing) {
  TWebSocketClient client;
  client.RequestAttempt();
  client.Stop();
  EXPECT_FALSE(client.Running());
  EXPECT_FALSE(client.Connected());
  // An unusable URL is reported once, and nothing is retried.
  int errors = 0;
  client.OnError = [&](const std::string&) { ++errors; };
  client.Start("nonsense", false);
  // Even with an unusable URL the client counts as running until Stop is called.
  EXPECT_TRUE(client.Running());
  client.Stop();
  EXPECT_EQ(errors, 1);
}

// The backslash is doubled too, so a literal "\n" in the received text cannot be mistaken for an
// escaped line break. The UTF-8 bytes of "ü" pass unchanged.
TEST(EscapeControlCharacters, ControlsEscapedTextKept) {
  EXPECT_EQ(EscapeControlCharacters("a\r\nb\tc\\d\x01\x7F Zürich"), "a\\r\\nb\\tc\\\\d\\x01\\x7F Zürich");
  EXPECT_EQ(EscapeControlCharacters(""), "");
}

TEST(StripAngleBrackets, OnlyBothEnds) {
  EXPECT_EQ(StripAngleBrackets("<2>"), "2");
  EXPECT_EQ(StripAngleBrackets("<>"), "");
  EXPECT_EQ(StripAngleBrackets("a<2>"), "a<2>");
  // A lone "<" is both too short and unpaired, so it is kept.
  EXPECT_EQ(StripAngleBrackets("<"), "<");
}

}  // namespace
}  // namespace quillan::contract
