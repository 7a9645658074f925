// The sample meet: protocol 6.5 messages of every type but TV and NA, built one after the
// other and handed to the header step as received frames would be.
#include <cstdio>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "plugins/SportechQuill/sportech_parser.h"

namespace quillan::plugins::sportech {

namespace {

// Width is a minimum: Num(7, 2) is "07", but a value with more digits comes out longer and would
// shift every field after it. Callers therefore keep values within their width.
std::string Num(long long Value, int Width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", Width, Value);
  return text;
}

// Cuts longer text and fills shorter text with blanks, so the result has exactly Width bytes.
std::string Pad(std::string_view Text, std::size_t Width) {
  std::string out(Text.substr(0, Width));
  out.resize(Width, ' ');
  return out;
}

// Ten-character amounts of a probables or two-legged grid: full stops where the combination
// cannot occur (a runner with itself).
std::string GridRow(int Runner, int Columns, bool Dots, long long Base) {
  std::string row = Num(Runner, 2) + Num(Columns, 2);
  // Each amount encodes its place, which makes a misread cell easy to spot: with Base 1000, runner
  // 3 and column 1 give 0000001301. With Dots set, column 3 of that row is ten full stops.
  for (int c = 1; c <= Columns; ++c) row += Dots && c == Runner ? std::string(10, '.') : Num(Base + Runner * 100 + c, 10);
  return row;
}

}  // namespace

// The distribution includes both ends, hence Modulus - 1; Modulus must be at least 1.
int TSportechParser::SampleRandom(int Modulus) { return std::uniform_int_distribution<int>(0, Modulus - 1)(FRandom); }

// Results are ignored because the FU frames return false by design. The frames go straight to the
// header step and add to whatever the document already holds, since only a document without a root
// is initialised.
void TSportechParser::GenerateSampleData(std::string_view MeetName, TXMLUnicode& FeedData) {
  for (const std::string& frame : SampleMessages(MeetName)) ParseHeader(frame, FeedData, false);
}

// Builds the frames in a fixed order, with send adding header and checksum place to each body.
// Random values are drawn in that order too, so adding, removing or moving a draw changes all
// later samples for a given seed. The generator is seeded once, and a second call continues the
// sequence.
std::vector<std::string> TSportechParser::SampleMessages(std::string_view MeetName) {
  if (!FSeeded) SeedSamples(std::random_device{}());
  std::vector<std::string> frames;
  // Converted before padding, because the header's name field is 30 bytes wide and a UTF-8
  // character can take several.
  const std::string meet = platform::Utf8ToAnsi(MeetName);
  auto random = [&](int Modulus) { return static_cast<long long>(SampleRandom(Modulus)); };
  // Each entry is equally likely, so repeating a text in the list raises its share.
  auto pick = [&](std::initializer_list<const char*> Texts) {
    return std::string(*(Texts.begin() + random(static_cast<int>(Texts.size()))));
  };
  auto send = [&](const char* Type, int Race, const std::string& Data) {
    // The literals are split because a hex escape takes every hex digit that follows: in "\x026"
    // the 6 would become part of the escape.
    std::string frame = "\x02" "6.5" "ES" "0123";
    frame += Type;
    frame += meet.size() >= 30 ? meet : Pad(meet, 30);
    // Meet number 01234, meet id SAM, performance number 0123 and performance type "EVE ", padded
    // to four. They are the same in every frame, so all samples land in one meet.
    frame += "01234SAM0123EVE ";
    // The length counts header, data and checksum place, so a frame without data says 0069.
    frame += Num(Race, 2) + Num(static_cast<long long>(Data.size() + 64 + 5), 4);
    frame += Data;
    // Holds the place of the checksum only: 99999 is above 32767, the largest sum ChecksumOf can
    // form, so these frames never pass it.
    frame += "99999";
    frames.push_back(std::move(frame));
  };
  auto postTime = [](int Race) { return Num((Race - 1) * 3001LL, 6); };

  for (int race = 1; race <= 10; ++race) send("RI", race, "02292020125900" + postTime(race) + "GAME       OPEN    ");
  {
    std::string data = "10";
    // One letter for each of the ten items announced by the "10" above; count and loop must change
    // together.
    for (int i = 0; i < 10; ++i) data += pick({"O", "C", "F"});
    send("BI", 1, data);
  }
  for (int race = 1; race <= 10; ++race) {
    std::string data = "02292020125900" + postTime(race) + pick({"M", "A", "F"}) + "08";
    // Runner numbers go from 00 to 07 here, and the largest value, 99 * 10 = 990, just fits its
    // three digits.
    for (int r = 0; r < 8; ++r) data += Num(r, 2) + Num(random(100) * 10, 3);
    send("WO", race, data);
  }
  for (const char* pool : {"DD ", "QU ", "EX "}) {
    // DD gets eight columns and no full stops; QU and EX get a 7 by 7 grid with full stops on the
    // diagonal.
    const bool exotic = std::string_view(pool) != "DD ";
    std::string data = std::string(pool) + "07" + "O" + "0000100";
    for (int r = 1; r <= 7; ++r) data += GridRow(r, exotic ? 7 : 8, exotic, 1000);
    send("PB", 2, data + "0000123456");
  }
  for (int race = 1; race <= 10; ++race) {
    std::string data = "WIN" + pick({"F", "O"}) + "0000100" + "08";
    for (int r = 0; r < 8; ++r) data += Num(r, 2) + Num(random(99) * 10, 10);
    data += "0000012345";
    for (const char* pool : {"PLC", "SHW"}) {
      data += std::string(pool) + pick({"F", "O"}) + "0000100" + "08";
      // PLC and SHW carry two amounts per runner, where WIN above has one.
      for (int r = 0; r < 8; ++r) data += Num(r, 2) + Num(random(99) * 10, 10) + Num(random(99) * 10, 10);
      data += "0000012345";
    }
    send("SP", race, data);
  }
  for (const auto& [pool, legs, combinations] :
       {std::tuple{"EX ", 2, 16}, std::tuple{"TRI", 3, 0}, std::tuple{"DD ", 2, 16}}) {
    std::string data = std::string(pool) + "O" + "0000100" + "0000999998" + Num(legs, 2) + Num(combinations, 2);
    // Sixteen pairs from 01-05 to 04-08: k = 6 gives 6 / 4 + 1 = 2 and 6 % 4 + 5 = 7, so "0207".
    // TRI has a count of 0 and adds no pairs, which covers the empty list.
    for (int k = 0; k < combinations; ++k) data += Num(k / 4 + 1, 2) + Num(k % 4 + 5, 2) + "0000999998";
    send("TF", 2, data);
  }
  for (int race = 1; race <= 10; ++race) {
    std::string data = "08";
    for (int r = 1; r <= 8; ++r)
      data += Num(r, 2) + Num(random(100) * 10, 10) + Num(random(50) * 10, 10) + Num(random(10) * 10, 10);
    data += pick({"F", "O"}) + Num(random(200) * 10, 10);
    data += pick({"F", "O"}) + Num(random(100) * 10, 10);
    data += pick({"F", "O"}) + Num(random(20) * 10, 10);
    send("WR", race, data);
  }
  {
    std::string data = "09";
    for (const char* pool : {"WIN", "PLC", "SHW", "EX ", "TRI", "DD ", "P03", "P04", "SPR"})
      data += std::string(pool) + "O" + std::string(12, '0') + "N";
    send("PT", 2, data);
  }
  for (int race = 1; race <= 10; ++race) {
    std::string data = "08";
    for (int r = 1; r <= 8; ++r) data += Num(r, 3) + Num(random(10) * 10, 3);
    send("RO", race, data);
  }
  for (int race = 1; race <= 10; ++race) {
    std::string data = "08";
    for (int i = 0; i < 8; ++i) data += Num(i * 500, 8) + Num(i * 100, 8);
    send("TT", race, data);
  }
  for (int race = 1; race <= 10; ++race)
    send("JM", race, pick({"OFF", "COF", "OBJ", "COB", "INQ", "CIN", "CPH", "PHT", "DEA", "CDE"}));
  for (int race = 1; race <= 10; ++race) send("FN", race, "03010103  020104  030108  00");
  {
    // Pool, prices (status, number required, runners, amount).
    const std::pair<const char*, std::vector<const char*>> results[] = {
        {"WIN", {"03"}},       {"PLC", {"03", "04"}},       {"EX ", {"03/04"}},    {"TRI", {"03/04/08"}},
        {"DD ", {"02/03"}},    {"P03", {"01/02/03"}},       {"SPR", {"03/04/08/01"}}, {"OMN", {"03,04"}}};
    for (const auto& [pool, runners] : results) {
      // The price count comes from the list itself, so PLC says 02 and the other pools 01.
      std::string data = std::string(pool) + "000000000" + "0000200" + Num(static_cast<long long>(runners.size()), 2);
      for (const char* runner : runners) data += std::string("N01") + runner + "000001250" + "000000000" + "USD";
      send("RS", 3, data);
    }
  }
  // FU has no data and no body parser; these frames only take the header step, which stamps the
  // meet.
  for (int i = 0; i < 10; ++i) send("FU", i + 1, "");
  {
    // Each winner block is followed by one amount per runner, r * 1000, so runner 7 has
    // 0000007000. PickThree uses a longer block and puts "02" before each amount.
    auto willpays = [&](int Runners, int Winners, bool PickThree) {
      std::string data = Num(Runners, 2) + (PickThree ? "P03" : "DD ") + "0000200";
      for (int w = 0; w < Winners; ++w) {
        data += PickThree ? "0103020403" : "010302";
        for (int r = 1; r <= Runners; ++r) data += (PickThree ? std::string("02") : std::string()) + Num(r * 1000, 10);
      }
      return data;
    };
    send("WP", 1, willpays(7, 1, false));
    send("WP", 1, willpays(15, 1, true));
    send("WP", 2, willpays(7, 2, false));
    // Starts with the pool, not with a runner count as the bodies from willpays do. The loop adds
    // six characters per leg, from 010103 for leg 1 to 040106 for leg 4.
    std::string pick4 = "P04" "0000200" "04";
    for (int leg = 1; leg <= 4; ++leg) pick4 += Num(leg, 2) + "01" + Num(leg + 2, 2);
    pick4 += "02" "04" + Num(123450, 10) + "03" + Num(2340, 10);
    send("WP", 3, pick4);
  }
  {
    std::string data = "10";
    for (int race = 1; race <= 10; ++race) {
      // Six to nine runners, so the count differs between races and has to be written before the
      // letters.
      const int runners = 6 + static_cast<int>(random(4));
      data += Num(race, 2) + Num(runners, 2);
      // Out of eight entries five are L, two S and one N, so most runners get L.
      for (int r = 0; r < runners; ++r) data += pick({"L", "L", "L", "L", "L", "N", "S", "S"});
    }
    send("RN", 1, data);
  }
  {
    std::string data = "10";
    for (int race = 1; race <= 10; ++race) {
      data += Num(race, 2);
      for (int p = 0; p < 32; ++p) data += pick({"O", "F", "S", "N"});
    }
    send("PS", 1, data);
  }
  for (const char* pool : {"DD ", "EX "}) {
    std::string data = std::string(pool) + "O" + "06";
    for (int r = 1; r <= 6; ++r) data += GridRow(r, 6, std::string_view(pool) == "EX ", 2000);
    send("L2", 1, data + "0000654321");
  }
  for (const char* pool : {"TRI", "P03"}) {
    // One message per segment, twelve in all for the two pools. The base keeps segments apart: in
    // segment 3, runner 2 and column 1 give 30000 + 200 + 1 = 30201.
    for (int segment = 1; segment <= 6; ++segment) {
      std::string data = std::string(pool) + "O" + "06" + Num(segment, 2) + "02";
      for (int r = 1; r <= 2; ++r) data += GridRow(r, 2, false, segment * 10000);
      send("L3", 1, data + Num(segment * 1000, 10) + "0000600000");
    }
  }
  for (int race = 1; race <= 10; ++race) {
    std::string data = "123" + Num(race, 2) + "08";
    for (int r = 1; r <= 8; ++r)
      data += Num(r, 2) + Num(random(100) * 10, 9) + Num(random(50) * 10, 9) + Num(random(10) * 10, 9);
    send("SM", race, data);
  }
  {
    static const char* const kRunners[] = {"Silver Arrow", "Night Owl", "Quick Step", "Red Baron", "Blue Moon",
                                           "Lucky Strike", "Iron Duke", "Sea Breeze", "Gold Rush", "Wild Card"};
    static const char* const kJockeys[] = {"A. Marsh", "B. Cole", "C. Hart", "D. Lane", "E. Frost",
                                           "F. Stone", "G. Reed", "H. Wells", "I. Shaw", "J. Pike"};
    std::string data = Pad("GAME PARK", 20) + "06102018" + "10";
    for (int race = 1; race <= 10; ++race) {
      // Eight to ten runners: race 3 has 8, race 5 has 10. More than ten would repeat names within
      // a race, as the two tables hold ten each.
      const int runners = 8 + race % 3;
      data += Num(race, 2) + Pad(std::to_string(5 + race % 4) + " FURLONGS", 10) + Pad("TB", 4) +
              Pad(race % 2 ? "DIRT" : "TURF", 20) + Num(20000 + race * 1000, 13) + Pad("ALLOWANCE", 25) +
              Pad("RACE " + std::to_string(race) + " STAKES", 20) + Num(runners, 2);
      for (int r = 1; r <= runners; ++r)
        data += Num(r, 3) + Pad(kRunners[(race + r) % 10], 18) + Pad(kJockeys[(race * 3 + r) % 10], 18) +
                Num(118 + r % 8, 3) + (r % 2 ? "1" : "0") + Num(120 + r % 6, 3) + (r % 3 ? "0" : "1") +
                Num(r * 2 + 1, 3);
    }
    send("CI", 1, data);
  }
  {
    std::string data = "10";
    for (int race = 1; race <= 10; ++race) {
      data += Num(race, 2) + "08";
      // One runner per race is scratched, moving with the race number: runner 4 in race 3, runner
      // 1 in race 8.
      for (int r = 1; r <= 8; ++r) data += Num(r, 2) + (r == race % 8 + 1 ? std::string("SCRATCHED") : std::string(18, '.') + "   0");
    }
    send("CC", 2, data);
  }
  for (const auto& [pool, columns] : {std::pair{"EX ", 10}, std::pair{"DD ", 9}}) {
    std::string data = std::string(pool) + "O" + "10";
    for (int r = 1; r <= 10; ++r) {
      data += Num(r, 2) + Num(columns, 2);
      for (int c = 1; c <= columns; ++c)
        data += std::string(" ") + (c == r ? "  X" : c == 10 - r ? "999" : c % 4 == 0 ? "  -" : " 50");
    }
    send("O2", 2, data + "0001234567");
  }
  for (int i = 0; i < 10; ++i) send("FU", i + 1, "");
  // Ends in 00 and lists no pools, the empty counterpart of the 1003 message below with its three
  // pools.
  send("PG", 2, "1000");
  {
    static const char* const kAmounts[] = {"123456789012", "000000000000", "987654321098"};
    std::string data = "1003";
    int k = 0;
    for (const char* pool : {"TRI", "SPR", "P03"}) {
      data += std::string(pool) + "03";
      // Starts one amount further for each pool, so the all-zero amount comes second, first and
      // third in turn.
      for (int a = 0; a < 3; ++a) data += kAmounts[(k + a) % 3];
      ++k;
    }
    send("PG", 3, data);
  }
  for (int i = 0; i < 10; ++i) send("FU", i + 1, "");
  send("PL", 1, "1001P04" + std::string(90, '0') + "N" + std::string(9, '0'));
  for (int i = 0; i < 10; ++i) send("FU", i + 1, "");
  return frames;
}

}  // namespace quillan::plugins::sportech
