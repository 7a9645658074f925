/*
 * Turns a game number into a name and a decoder, and holds what the decoders share. A decoder is
 * bound once to a table built from its RowNames(), which fixes the row number of each field.
 * Process then lends it the table for one message, and Decode stores values through Set, which
 * updates the decoder's own record and the bound row. Failure travels as text: a decoder calls
 * Fail, and Process returns false when that text is not empty.
 */
#include "plugins/BodetScorepadQuill/bodet_sports.h"

#include <array>

#include "plugins/BodetScorepadQuill/bodet_decoders.h"

namespace quillan::plugins::bodet {

namespace {

// Indexed by the game number, so the order must follow TGameType: 4 is Handball.
constexpr std::array<const char*, kGameTypeCount> kGameNames = {
    "Volleyball", "Tennis", "Table Tennis", "Badminton", "Handball", "Basketball", "Floorball", "Ice Hockey", "Basketball 3x3"};

}  // namespace

std::string GameName(std::int32_t Game) {
  return Game >= 0 && Game < kGameTypeCount ? kGameNames[static_cast<std::size_t>(Game)] : "Unknown";
}

// Must list the same games as MakeDecoder, because ToBeImplemented is derived from this answer and
// not from the decoder itself.
bool HasDecoder(std::int32_t Game) {
  switch (Game) {
    case gtVolleyball:
    case gtTennis:
    case gtHandball:
    case gtBasketball:
    case gtFloorball:
    case gtIceHockey: return true;
    default: return false;
  }
}

bool ToBeImplemented(std::int32_t Game) { return Game >= 0 && Game < kGameTypeCount && !HasDecoder(Game); }

std::unique_ptr<TBodetSport> MakeDecoder(std::int32_t Game) {
  switch (Game) {
    case gtVolleyball: return MakeVolleyball();
    case gtTennis: return MakeTennis();
    case gtHandball: return MakeHandball();
    case gtBasketball: return MakeBasketball();
    case gtFloorball:
    case gtIceHockey: return MakeIceHockey();
    default: return nullptr;
  }
}

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  return Text;
}

// --- TGameData ---

TGameData::TGameData(const std::vector<std::string>& Names) : FNames(Names), FValues(Names.size()) {
  FIndex.reserve(FNames.size());
  // emplace keeps the first entry, so of two equal names the lookup finds the earlier row.
  for (std::size_t i = 0; i < FNames.size(); ++i) FIndex.emplace(FNames[i], static_cast<int>(i));
}

int TGameData::IndexOf(std::string_view Name) const {
  const auto found = FIndex.find(Name);
  return found != FIndex.end() ? found->second : -1;
}

// --- TBodetSport ---

TBodetSport::TBodetSport(const std::vector<std::string>& Names, const std::vector<std::string>& Initial)
    : FFieldNames(&Names), FValues(Names.size()), FRowOf(Names.size(), -1) {
  for (std::size_t i = 0; i < Initial.size() && i < FValues.size(); ++i) FValues[i] = Initial[i];
}

void TBodetSport::Bind(const TGameData& Table) {
  for (std::size_t i = 0; i < FRowOf.size(); ++i) FRowOf[i] = Table.IndexOf((*FFieldNames)[i]);
}

bool TBodetSport::Process(std::string_view Data, TGameData& Table) {
  FLastError.clear();
  if (Data.size() < 2) {
    Fail("Message too short. Can not process data.");
    return false;
  }
  FTable = &Table;
  // "18" gives 1 * 10 + 8 = 18. The two characters must already be digits; nothing here checks
  // them.
  Decode((Data[0] - '0') * 10 + (Data[1] - '0'), Data.substr(0, 2), Data);
  // Outside Process there is no table, so a Set then changes the record only.
  FTable = nullptr;
  return FLastError.empty();
}

void TBodetSport::Set(int Field, std::string_view Value) {
  const auto i = static_cast<std::size_t>(Field);
  // Most fields repeat from message to message: comparing is cheaper than copying.
  if (FValues[i] != Value) FValues[i].assign(Value);
  const int row = FRowOf[i];
  if (row >= 0 && FTable != nullptr && row < FTable->Count()) FTable->SetValue(row, Value);
}

bool TBodetSport::Need(std::string_view Data, std::size_t Last, std::string_view Sport) {
  if (Data.size() > Last) return true;
  Fail("Message #" + std::string(Data.substr(0, 2)) + " too short for " + std::string(Sport) + ": " +
       std::to_string(Data.size()) + " characters, " + std::to_string(Last + 1) + " needed. Can not process data.");
  return false;
}

int TBodetSport::FieldIndex(std::string_view Name) const {
  for (std::size_t i = 0; i < FFieldNames->size(); ++i)
    if ((*FFieldNames)[i] == Name) return static_cast<int>(i);
  return -1;
}

std::string TBodetSport::ProcessScore(char Hundreds, char Tens, char Ones) {
  if (Hundreds != ' ') return {Hundreds, Tens, Ones};
  if (Tens != '0') return {Tens, Ones};
  return {Ones};
}

// Needs four characters. A 'D' in third place marks tenths: "12D4" becomes "12.4". Otherwise a
// blank first character is dropped, so " 907" becomes "9:07".
std::string TBodetSport::FormatGameClock(std::string_view Clock, char Separator) {
  const char c4 = Clock[0], c5 = Clock[1], c6 = Clock[2], c7 = Clock[3];
  if (c6 == 'D') return {c4, c5, Separator, c7};
  if (c4 != ' ') return {c4, c5, ':', c6, c7};
  return {c5, ':', c6, c7};
}

}  // namespace quillan::plugins::bodet
