/*
 * Checks the decoding of character references, named and numeric, to UTF-8, and the table of names
 * behind it. A reference that is unknown, unfinished or outside the valid code points stays in the
 * text as written. The last test decodes on four threads at once and expects the same result
 * throughout.
 */
#include "foundation/entity_codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/hash_table.h"

namespace quillan::foundation {
namespace {

TEST(EntityCodec, DecodesReferencesAndLeavesTheRestAsWritten) {
  // Decoding is a single pass: "&amp;amp;" becomes "&amp;" and is not decoded again. Digits are
  // hexadecimal only after x, X, $ or 0x, so "&#6A;" stays as it is; code 0, surrogates and values
  // above 10FFFF stay too.
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;x&gt;", "<x>"},
      {"&apos;&quot;", "'\""},
      {"&#65;&#x41;&#X41;&#$41;&#0x41;", "AAAAA"},
      {"&euro;&hellip;&Omega;&nbsp;", "\xE2\x82\xAC\xE2\x80\xA6\xCE\xA9\xC2\xA0"},
      {"&#233;", "\xC3\xA9"},
      {"&#128512;", "\xF0\x9F\x98\x80"},   // beyond U+FFFF: the character itself
      {"&#65601;", "\xF0\x90\x81\x81"},    // U+10041, not cut to 16 bits
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&Amp;", "&Amp;"},
      {"&bogus;", "&bogus;"},
      {"&;", "&;"},
      {"a & b", "a & b"},
      {"a &amp", "a &amp"},
      {"&&amp;", "&&"},
      {"&", "&"},
      {"x&", "x&"},
      {"&#0;", "&#0;"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&#-65;", "&#-65;"},
      {"&#x;", "&#x;"},
      {"&#;", "&#;"},
      {"&#6A;", "&#6A;"},
      {"&#xx41;", "&#xx41;"},
      {"plain text", "plain text"},
      {"&amp;amp;", "&amp;"},
      {"\xC3\xA9&amp;\xC3\xA9", "\xC3\xA9&\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeEntities(c.In), c.Out) << c.In;
}

TEST(EntityCodec, TableHoldsTheHtmlEntitiesAndApos) {
  const THashTable& table = EntityTable();
  EXPECT_EQ(table.Size(), 4797);
  EXPECT_TRUE(table.CaseSensitive());
  EXPECT_EQ(table.BucketCount(), 253);
  // The code point is kept in the data pointer itself, not behind it, so the pointer is cast back
  // to a number and must not be dereferenced.
  const struct {
    const char* Name;
    std::uintptr_t Code;
  } samples[] = {{"nbsp", 160}, {"yuml", 255}, {"fnof", 402}, {"Omega", 937}, {"sigmaf", 962}, {"piv", 982},
                 {"euro", 8364}, {"hellip", 8230}, {"diams", 9830}, {"apos", 39}, {"amp", 38}, {"Yuml", 376}};
  for (const auto& s : samples) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.Lookup(s.Name)->Data()), s.Code) << s.Name;
}

TEST(EntityCodec, AddedEntitiesDecode) {
  AddEntity("quillanmark", U'\u2713');
  EXPECT_EQ(DecodeEntities("[&quillanmark;]"), "[\xE2\x9C\x93]");
}

TEST(EntityCodec, DecodesOnManyThreadsAtOnce) {
  // Counted atomically by the four threads and read after they are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i)
        if (DecodeEntities("&lt;a href=&quot;x&quot;&gt;&#233;") != "<a href=\"x\">\xC3\xA9") ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quillan::foundation
