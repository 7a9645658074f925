/*
 * Turns a framed White Way packet into fixed-width text columns, driven by a table with one
 * descriptor per game. The table is built on first use and not changed afterwards, so references
 * to its entries stay good and callers can compare their addresses. A packet is meant to pass the
 * checksum test, which also settles its length, before the descriptor's Convert writes it into the
 * feed. Widths give the Offsets, and the columns a converter writes must agree with them, so a
 * layout change touches both.
 */
#include "plugins/WhitewayQuill/whiteway_games.h"

#include <cstdio>
#include <cstring>

namespace quillan::plugins::whiteway {

namespace {

std::vector<int> OffsetsOf(const std::vector<int>& Widths) {
  std::vector<int> offsets;
  int at = 0;
  for (const int w : Widths) {
    offsets.push_back(at);
    at += w;
  }
  return offsets;
}

// Every byte's decimal text right-aligned in three characters: DEC(v, w) is its last w
// characters (a byte has at most three digits).
constexpr auto kDecTexts = [] {
  std::array<std::array<std::uint8_t, 3>, 256> texts{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned n = v;
    for (int i = 2; i >= 0; --i) {
      // Blank where no digits are left, except in the last place, so 0 still shows a "0". 105
      // keeps its middle zero because n is still 10 there.
      texts[v][static_cast<std::size_t>(i)] = n == 0 && i != 2 ? ' ' : static_cast<std::uint8_t>('0' + n % 10);
      n /= 10;
    }
  }
  return texts;
}();

inline void Dec(std::uint8_t Value, int Width, std::uint8_t* Out) {
  // By width, so the few bytes are stored directly rather than through a copy call.
  const std::uint8_t* text = kDecTexts[Value].data();
  switch (Width) {
    case 1: Out[0] = text[2]; break;
    case 2: Out[0] = text[1], Out[1] = text[2]; break;
    default: Out[0] = text[0], Out[1] = text[1], Out[2] = text[2]; break;
  }
}

std::uint8_t Byte(std::string_view Packet, std::size_t Index) { return static_cast<std::uint8_t>(Packet[Index]); }

// The feed image is the packet itself.
void ConvertBasketball(std::string_view Packet, TFeedImage& Feed) {
  std::memcpy(Feed.data(), Packet.data(), std::min<std::size_t>(Packet.size(), 22));
}

void ConvertFootballNew(std::string_view Packet, TFeedImage& Feed) {
  if (Packet.size() < 27) return;
  const auto R = [&](std::size_t i) { return Byte(Packet, i); };
  const auto digit = [&](std::size_t i) { return static_cast<std::uint8_t>(R(i) + 0x30); };
  std::uint8_t* f = Feed.data();
  f[0] = R(0);
  f[1] = R(1);
  Dec(R(4), 3, f + 2);
  f[5] = ':';
  Dec(R(3), 2, f + 6);
  // Dec gives 5 as " 5"; the blank becomes a zero so that bytes 3, 5, 12 at indexes 2 to 4 read "
  // 12:05.3".
  for (int i = 6; i < 8; ++i)
    if (f[i] == ' ') f[i] = '0';
  f[8] = '.';
  f[9] = digit(2);
  f[10] = digit(5);
  Dec(R(6), 2, f + 11);
  Dec(R(7), 2, f + 13);
  f[15] = digit(8);
  Dec(R(9), 3, f + 16);
  f[19] = digit(10);
  f[20] = R(11) == 0xFF ? '*' : ' ';
  Dec(R(12), 3, f + 21);
  f[24] = digit(13);
  f[25] = R(14) == 0xFF ? '*' : ' ';
  for (std::size_t q = 0; q < 8; ++q) {  // visitor quarters 1-4, then home quarters 1-4
    std::uint8_t* at = f + 26 + 3 * q;
    // 0xFF stands for a quarter without a score and must not come out as "255".
    if (R(15 + q) == 0xFF)
      std::memset(at, ' ', 3);
    else
      Dec(R(15 + q), 3, at);
  }
  Dec(R(23), 2, f + 50);
}

// The vector has its final size from the start, so b and f stay valid while they are filled. An
// entry's position must equal its TGameType ordinal.
std::vector<TGameDescriptor> MakeGames() {
  std::vector<TGameDescriptor> games(2);
  TGameDescriptor& b = games[gtBasketball];
  b = {"Basketball", 8, 20, 0x02, 0x03, true, true, 3, 16, 4, {}, {}, {}, ConvertBasketball};
  b.Descriptions = {"STX (0x02), 0, E, 0", "Timer Active", "Period", "Minute", "Second", "Tenth Seconds",
                    "Vistor Score", "Home Score", "Shot Clock", "Checksum", "ETX (0x03)"};
  b.Widths = {4, 1, 1, 2, 2, 1, 2, 2, 2, 4, 1};
  TGameDescriptor& f = games[gtFootballNew];
  f = {"Football (New)", 21, 25, 0xAA, 0x55, false, true, 2, 22, 2, {}, {}, {}, ConvertFootballNew};
  f.Descriptions = {"Start of Msg (0xAA)", "Version ID", "Clock", "Down", "Yards To Go", "Ball On", "Quarter",
                    "Visitor Score", "Visitor Time Outs Left", "Visitor Possession", "Home Score",
                    "Home Time Outs Left", "Home Possession"};
  for (int n = 1; n <= 4; ++n) f.Descriptions.push_back("Visitor Quarter " + std::to_string(n) + " Points");
  for (int n = 1; n <= 4; ++n) f.Descriptions.push_back("Home Quarter " + std::to_string(n) + " Points");
  for (const char* d : {"Play Clock", "Checksum", "End of Message (0x55)"}) f.Descriptions.emplace_back(d);
  // These widths start Clock at column 2, Down at 10, the quarters at 26 and Play Clock at 50,
  // exactly where ConvertFootballNew writes.
  f.Widths = {1, 1, 8, 1, 2, 2, 1, 3, 1, 1, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 1};
  for (auto* g : {&b, &f}) g->Offsets = OffsetsOf(g->Widths);
  return games;
}

const std::vector<TGameDescriptor>& Games() {
  static const std::vector<TGameDescriptor> games = MakeGames();
  return games;
}

}  // namespace

bool ValidGame(std::int32_t Game) { return Game >= 0 && Game < gtNumOfGameType; }

const TGameDescriptor& GameDescriptor(std::int32_t Game) { return Games()[static_cast<std::size_t>(Game)]; }

std::string GameName(std::int32_t Game) { return ValidGame(Game) ? GameDescriptor(Game).Name : ""; }

void WriteDec(std::uint8_t Value, int Width, std::uint8_t* Out) { Dec(Value, Width, Out); }

bool VerifyWhitewayChecksum(const TGameDescriptor& Game, std::string_view Packet) {
  // The exact length comes first because it keeps every index below inside the packet.
  if (Packet.size() != static_cast<std::size_t>(Game.LenPacket) + 2) return false;
  if (!Game.Checksum) return true;
  unsigned sum = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Packet.data());
  for (int i = Game.ChecksumStart; i <= Game.ChecksumEnd; ++i) sum += bytes[i];
  const auto len = static_cast<std::size_t>(Game.ChecksumLen);
  if (Game.ASCIIData) {
    char text[16];
    // Fourteen bytes add up to at most 3570, or 0DEE, so four digits are enough. The comparison is
    // by text, so lower-case digits do not match.
    std::snprintf(text, sizeof text, "%04X", sum);
    return Packet.substr(static_cast<std::size_t>(Game.ChecksumEnd) + 1, len) == std::string_view(text);
  }
  unsigned stored = 0;
  // Byte 23, the play clock, lies between the summed span and the stored sum, hence the + 2. Bytes
  // 0x01, 0x2C give 300.
  for (std::size_t i = 0; i < len; ++i) stored = stored << 8 | bytes[static_cast<std::size_t>(Game.ChecksumEnd) + 2 + i];
  return stored == sum;
}

}  // namespace quillan::plugins::whiteway
