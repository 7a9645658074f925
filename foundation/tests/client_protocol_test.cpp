// The pieces both ends of the client protocol share: the header and the reading of a
// configuration text.

#include <gtest/gtest.h>

#include "foundation/base64.h"
#include "foundation/client_protocol.h"

namespace quillan::foundation {
namespace {

TEST(ClientProtocol, Headers) {
  EXPECT_EQ(FormatPacketHeader(0x2A), "0000002A\r\n");
  struct TCase {
    const char* Text;
    bool Valid;
    std::uint32_t Size;
  } cases[] = {{"0000002A", true, 42}, {"0000002a", true, 42}, {"FFFFFFFF", true, 0xFFFFFFFF},
               {"0000 02A", false, 0}, {"0x00002A", false, 0}, {"0000002G", false, 0}};
  for (const TCase& c : cases) {
    std::uint32_t size = 0;
    EXPECT_EQ(ParsePacketHeader(c.Text, size), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(size, c.Size) << c.Text;
    }
  }
}

// UTF-8 passes as it is; a byte that is not part of valid UTF-8 is read as Windows-1252.
TEST(ClientProtocol, ConfigTextReadsUtf8WithAWindows1252Fallback) {
  struct TCase {
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"<cfg>plain ascii text, long enough for whole words</cfg>", "<cfg>plain ascii text, long enough for whole words</cfg>"},
      {"<cfg>Ωmega 日本 😀</cfg>", "<cfg>Ωmega 日本 😀</cfg>"},
      {"caf\xE9", "café"},
      {"\x80 euro first", "€ euro first"},
      {"mixed \xE9 and é and \x93quoted\x94 text", "mixed é and é and “quoted” text"},
      {"cut \xE6\x97", "cut æ—"},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(DecodeConfigText(EncodeBase64(c.Bytes)), c.Text) << c.Bytes;
  EXPECT_EQ(DecodeConfigText("not base64!"), "");
}

}  // namespace
}  // namespace quillan::foundation
