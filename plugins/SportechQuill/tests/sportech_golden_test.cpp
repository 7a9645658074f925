// The parsers' output pinned to the byte: the sample meet's messages and the types it lacks
// through both protocol versions (results, log lines, the document's text), and every
// message of the meet cut short at each length or with a byte replaced by 'X' or '-' at
// each place (a digest a type and version). The expected texts are in
// fixtures/sportech_golden.txt; QUILLAN_WRITE_GOLDEN=1 rewrites it from the parsers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/SportechQuill/tests/sportech_test_support.h"

namespace quillan::plugins::sportech {
namespace {

using testing::Frame;
using testing::TParserFixture;
using tote::testing::Unstamped;

const std::string kGolden = std::string(QUILLAN_FIXTURES_DIR) + "/sportech_golden.txt";

// What one parse leaves: its result and log lines; the document's text when Xml. Echo
// false leaves out the extra lines that quote the whole frame.
void Record(TParserFixture& F, const std::string& Frame, std::string& Out, bool Xml, bool Echo = true) {
  F.Log.clear();
  Out += F.Parse(Frame, true) ? "true\n" : "false\n";
  for (const auto& line : F.Log) {
    const bool echo = line.Text.starts_with("Extra Logging: Message Received") ||
                      line.Text.starts_with("Extra Logging: Parse Message");
    if (Echo || !echo) Out += (line.IsError ? "E " : "I ") + line.Text + "\n";
  }
  if (Xml) Out += Unstamped(F.Xml()) + "\n";
}

std::uint64_t Digest(const std::string& Text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : Text) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::vector<std::string> Samples() {
  auto parser = NewSportechParser(gt_v6_5);
  parser->SeedSamples(1813);
  return parser->SampleMessages("GOLDEN PARK");
}

// The types the sample meet lacks, and the protocol 5.0 layouts.
std::vector<std::string> Others(const char* Version) {
  const std::string amt = "0000000100", amt2 = "0000000200";
  const testing::THeader h{.Version = Version};
  return {Frame("TV", "02", "TRI" "01" "000001000002000003" "00000010" "00000020" "00000030" "999999999999", h),
          Frame("NA", "02", "02" "05" "NIGHT OWL         " "06" "DAY HAWK          ", h),
          Frame("PB", "02", "EX " "01" "O" "01" "02" + amt + amt2 + "0000001000", h),
          Frame("SP", "02", "WIN" "O" "01" "01" + amt + amt2 + "SHX1234567", h),
          Frame("TF", "02", "EX " "O" + amt + "03" "01" "010203" + amt2, h),
          Frame("FN", "02", "02" "010103" "02020405" "01" "07", h),
          Frame("RS", "02", "WIN" "000000000" "01" "R" "01" "03" "000001250", h),
          Frame("WP", "02", "02" "P03" "0102030405" "02" + amt + "03" + amt2, h),
          // A card of one race and two runners, and its change.
          Frame("CI", "02",
                "GAME PARK           " "06102018" "01" "01" "6 FURLONG " "TB  " "DIRT                " "0000000020000"
                "ALLOWANCE                " "THE STAKES          " "02" "001" "SILVER ARROW      " "A. MARSH          "
                "1261" "1250" "005" "002" "GOLD DUST         " "B. FINCH          " "1200" "1211" "010",
                h),
          Frame("CC", "02", "01" "02" "02" "01" "SCRATCHED" "02" ".................." "120" "1", h)};
}

std::string Actual() {
  std::string out;
  const std::vector<std::string> samples = Samples();
  for (const std::int32_t version : {gt_v6_5, gt_v5_0}) {
    const char* text = GameTypeVersionText[version];
    out += std::string("== sample meet and other types, ") + text + "\n";
    TParserFixture f(version);
    for (const std::string& frame : samples) Record(f, frame, out, false, false);
    for (const std::string& frame : Others(text)) Record(f, frame, out, false, false);
    out += Unstamped(f.Xml()) + "\n";
  }
  // One message of each type and length (the sample card's are too long: a short card
  // stands in): cut at every length, each byte replaced.
  const std::vector<std::string> others = Others("6.5");
  std::vector<std::string> messages;
  std::set<std::pair<std::string, std::size_t>> seen;
  for (const auto* list : {&samples, &others})
    for (const std::string& frame : *list)
      if (frame.size() < 1000 && seen.insert({frame.substr(10, 2), frame.size()}).second) messages.push_back(frame);
  for (const std::int32_t version : {gt_v6_5, gt_v5_0}) {
    for (const std::string& frame : messages) {
      const std::string head = frame.substr(0, kDataStart);
      const std::string data = frame.substr(kDataStart, frame.size() - kMinFrameLength);
      const std::string tail = frame.substr(frame.size() - kTrailerLength);
      std::string text;
      for (std::size_t n = 0; n <= data.size(); ++n) {
        TParserFixture f(version);
        Record(f, head + data.substr(0, n) + tail, text, true);
      }
      for (std::size_t i = 0; i < data.size(); ++i)
        for (const char c : {'X', '-'}) {
          std::string changed = data;
          changed[i] = c;
          TParserFixture f(version);
          Record(f, head + changed + tail, text, true);
        }
      char line[96];
      std::snprintf(line, sizeof line, "== %s %zu bytes, %s: %016llx\n", frame.substr(10, 2).c_str(), data.size(),
                    GameTypeVersionText[version], static_cast<unsigned long long>(Digest(text)));
      out += line;
    }
  }
  return out;
}

TEST(SportechGolden, ParserOutputIsPinned) {
  const std::string actual = Actual();
  if (const char* write = std::getenv("QUILLAN_WRITE_GOLDEN"); write != nullptr && std::string(write) == "1") {
    std::ofstream(kGolden, std::ios::binary) << actual;
    GTEST_SKIP() << "rewrote " << kGolden;
  }
  std::ifstream file(kGolden, std::ios::binary);
  ASSERT_TRUE(file) << kGolden;
  std::stringstream expected;
  expected << file.rdbuf();
  // Line by line, so a difference names its place.
  std::istringstream a(actual), e(expected.str());
  std::string al, el;
  int number = 0;
  while (true) {
    const bool more = static_cast<bool>(std::getline(e, el));
    const bool moreActual = static_cast<bool>(std::getline(a, al));
    ++number;
    ASSERT_EQ(more, moreActual) << "line " << number;
    if (!more) break;
    if (al == el) continue;
    // The first difference with some text around it (a line can hold a whole document).
    std::size_t at = 0;
    while (at < al.size() && at < el.size() && al[at] == el[at]) ++at;
    const std::size_t from = at > 80 ? at - 80 : 0;
    FAIL() << "line " << number << ", column " << at << "\n expected: " << el.substr(from, 200)
           << "\n actual:   " << al.substr(from, 200);
  }
}

}  // namespace
}  // namespace quillan::plugins::sportech
