// URLs as log lines show them: passwords, keys, tokens and configured secrets never appear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/url_redaction.h"

namespace quillan::platform {
namespace {

TEST(RedactURL, SecretNamedParametersAndConfiguredSecrets) {
  struct Case {
    std::string URL;
    std::vector<std::string> Secrets;
    std::string Expected;
  } cases[] = {
      {"http://feed/x.xml?season=2026", {}, "http://feed/x.xml?season=2026"},
      {"https://user:pw@feed/x", {}, "https://user@feed/x"},
      {"https://user@feed/x", {}, "https://user@feed/x"},
      {"http://feed/x?api_key=abc&team=1&Token=t0k&sig=99#frag", {},
       "http://feed/x?api_key=(redacted)&team=1&Token=(redacted)&sig=(redacted)#frag"},
      {"http://feed/x?password=p&AUTH=a&client_secret=s&empty_key=", {},
       "http://feed/x?password=(redacted)&AUTH=(redacted)&client_secret=(redacted)&empty_key="},
      {"http://feed/abc123/data?x=abc123", {"abc123", ""}, "http://feed/(redacted)/data?x=(redacted)"},
      {"feed/x?key=1", {}, "feed/x?key=(redacted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURL(c.URL, c.Secrets), c.Expected) << c.URL;
}

TEST(RedactURL, EveryQueryValue) {
  struct Case {
    std::string In, Out;
  } cases[] = {
      {"ws://host:81/feed", "ws://host:81/feed"},
      {"wss://user:secret@host/feed?token=abc&x=1#frag", "wss://user@host/feed?token=(redacted)&x=(redacted)#frag"},
      {"wss://user@host/?key", "wss://user@host/?(redacted)"},
      {"ws://a:b@c@host/p?q=1&&r=", "ws://a@host/p?q=(redacted)&&r=(redacted)"},
      {"ws://[::1]:8080/?a=1", "ws://[::1]:8080/?a=(redacted)"},
      {"ws://host?x=@y", "ws://host?x=(redacted)"},
      {"plain text?k=v", "plain text?k=(redacted)"},
      {"", ""},
  };
  for (const auto& k : cases) {
    const std::string once = RedactURL(k.In, {}, TQueryRedaction::qrEveryValue);
    EXPECT_EQ(once, k.Out) << k.In;
    EXPECT_EQ(RedactURL(once, {}, TQueryRedaction::qrEveryValue), once) << k.In;
  }
}

}  // namespace
}  // namespace quillan::platform
