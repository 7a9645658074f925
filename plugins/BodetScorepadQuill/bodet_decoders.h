#pragma once

// The decoder classes behind MakeDecoder, one file per group of sports.

#include <memory>

#include "plugins/BodetScorepadQuill/bodet_sports.h"

namespace quillan::plugins::bodet {

std::unique_ptr<TBodetSport> MakeVolleyball();
std::unique_ptr<TBodetSport> MakeTennis();
std::unique_ptr<TBodetSport> MakeHandball();
std::unique_ptr<TBodetSport> MakeBasketball();
std::unique_ptr<TBodetSport> MakeIceHockey();

// Blanks removed from both ends.
std::string_view TrimBlanks(std::string_view Text);
// Characters First..Last (0-based, inclusive) of Data; Data must hold Last.
inline std::string_view Cut(std::string_view Data, std::size_t First, std::size_t Last) {
  return Data.substr(First, Last - First + 1);
}
inline std::uint8_t ByteAt(std::string_view Data, std::size_t Offset) {
  return static_cast<std::uint8_t>(Data[Offset]);
}
// Team names of messages 98 and 99: 18 and 4 characters from offset 2, fewer when the
// text is shorter.
inline std::string_view TeamNameOf(std::string_view Data) { return Data.size() > 2 ? Data.substr(2, 18) : std::string_view(); }
inline std::string_view TeamTrigramOf(std::string_view Data) { return Data.size() > 20 ? Data.substr(20, 4) : std::string_view(); }

}  // namespace quillan::plugins::bodet
