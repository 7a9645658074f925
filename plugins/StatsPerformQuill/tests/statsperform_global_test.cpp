// Signing, the format rule and the masking of signed URLs.
#include <gtest/gtest.h>

#include "plugins/StatsPerformQuill/statsperform_global.h"

namespace quillan::plugins::statsperform {
namespace {

TEST(StatsPerformSigning, KnownVectorsSeparatorsAndOneSignaturePerSecond) {
  EXPECT_EQ(MakeSignature("KEY", "SECRET", "1700000000"),
            "f8b36ec825ad5e10fa69739e879b85ff40fe9f79d2f8190ec58d78a1fe63cea8");
  // The literal is split because a hex escape takes in every hex digit that follows, and the c of
  // "cret" is one. The two bytes are the UTF-8 form of an accented e.
  EXPECT_EQ(MakeSignature("KEY", "s\xC3\xA9" "cret", "1700000000"),
            "1454da82681fdeb184b7080674b689083afeb68ebae9c083357581eb50e92acc");
  std::int64_t now = 1700000000;
  // Captures now by reference, so raising it later moves the clock.
  const TUtcClock clock = [&] { return now; };
  EXPECT_EQ(UnixTimeSeconds(clock), "1700000000");
  const std::string sig = "f8b36ec825ad5e10fa69739e879b85ff40fe9f79d2f8190ec58d78a1fe63cea8";
  EXPECT_EQ(SignRequestURL("http://h/a", "KEY", "SECRET", clock), "http://h/a?api_key=KEY&sig=" + sig);
  // An existing query changes the separator from ? to &, but the signature stays the same: the URL
  // is not part of what is signed.
  EXPECT_EQ(SignRequestURL("http://h/a?x=1", "KEY", "SECRET", clock), "http://h/a?x=1&api_key=KEY&sig=" + sig);
  // The key goes in as it stands.
  EXPECT_NE(SignRequestURL("u", "a b", "S", clock).find("api_key=a b&sig="), std::string::npos);
  // Within one second the same signature; the next second a new one.
  EXPECT_EQ(SignRequestURL("u", "KEY", "SECRET", clock), SignRequestURL("u", "KEY", "SECRET", clock));
  const std::string first = SignRequestURL("u", "KEY", "SECRET", clock);
  ++now;
  EXPECT_NE(SignRequestURL("u", "KEY", "SECRET", clock), first);
  // The system clock is near the real time.
  const std::int64_t system = std::stoll(UnixTimeSeconds(SystemUtcClock()));
  // Only a lower bound, so the test does not depend on the day it runs.
  EXPECT_GT(system, 1700000000);
}

// With ftAutomatic an empty or unrecognised type such as text/plain falls back to JSON; a fixed
// format wins even over a contradicting type.
TEST(StatsPerformSigning, ContentTypeChoosesTheFormatOnlyWhenAutomatic) {
  struct Case {
    TDataFormat Format;
    const char* ContentType;
    TDataFormat Expected;
  } cases[] = {
      {ftAutomatic, "application/json; charset=utf-8", ftJSON},
      {ftAutomatic, "text/xml", ftXML},
      {ftAutomatic, "", ftJSON},
      {ftAutomatic, "text/plain", ftJSON},
      {ftXML, "application/json", ftXML},
      {ftJSON, "text/xml", ftJSON},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeToDataFormat(c.Format, c.ContentType), c.Expected) << c.ContentType;
}

// A masked value ends at the next & or blank, so the words after the URL survive. The last case
// shows that sig must be the whole parameter name, as mysig is left alone.
TEST(StatsPerformSigning, SignedURLsAreMasked) {
  EXPECT_EQ(RedactSignedURL("GET http://h/a?x=1&api_key=KEY&sig=abc failed"),
            "GET http://h/a?x=1&api_key=***&sig=*** failed");
  EXPECT_EQ(RedactSignedURL("http://h/a?api_key=K&sig=0"), "http://h/a?api_key=***&sig=***");
  EXPECT_EQ(RedactSignedURL("nothing here mysig=1"), "nothing here mysig=1");
}

}  // namespace
}  // namespace quillan::plugins::statsperform
