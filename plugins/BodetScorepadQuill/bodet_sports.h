#pragma once

// The sport decoders of the Bodet Scorepad source. A decoder keeps the latest value of
// every field in its records (the browse view) and writes each decoded value into the
// source's table row of the same name (the value requests). Values are the console's
// Windows-1252 bytes, cut by byte offset; they become UTF-8 when served.
//
// A message shorter than the offsets its number reads is rejected before any field
// changes (team names take what is there).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/export.h"

namespace quillan::plugins::bodet {

// TGameType (ordinals are stored and sent as the game digit).
enum TGameType : std::int32_t {
  gtVolleyball = 0,
  gtTennis = 1,
  gtTableTennis = 2,
  gtBadminton = 3,
  gtHandball = 4,
  gtBasketball = 5,
  gtFloorball = 6,
  gtIceHockey = 7,
  gtBasketball3x3 = 8,
};
inline constexpr std::int32_t kGameTypeCount = 9;

// The display name; "Unknown" outside 0..8.
QUILLAN_API std::string GameName(std::int32_t Game);
QUILLAN_API bool HasDecoder(std::int32_t Game);
// A game of the list without a decoder yet: table tennis, badminton, basketball 3x3.
QUILLAN_API bool ToBeImplemented(std::int32_t Game);

// The sport's table: one named row per field, in the sport's row order.
class QUILLAN_API TGameData {
 public:
  TGameData() = default;
  explicit TGameData(const std::vector<std::string>& Names);
  int Count() const { return static_cast<int>(FNames.size()); }
  const std::string& Name(int Index) const { return FNames[static_cast<std::size_t>(Index)]; }
  const std::string& Value(int Index) const { return FValues[static_cast<std::size_t>(Index)]; }
  void SetValue(int Index, std::string_view Value) {
    std::string& cell = FValues[static_cast<std::size_t>(Index)];
    if (cell != Value) cell.assign(Value);
  }
  // -1 when no row has that name.
  int IndexOf(std::string_view Name) const;

 private:
  std::vector<std::string> FNames;
  std::vector<std::string> FValues;
  std::unordered_map<std::string_view, int> FIndex;  // views into FNames
};

// TBodetSport: the decoder base. Fields are the records' values in browse order; each is
// tied to the table row of its name when the decoder is bound to a table.
class QUILLAN_API TBodetSport {
 public:
  virtual ~TBodetSport() = default;
  // The sport's rows in table order (the table SetGameFeed builds).
  virtual const std::vector<std::string>& RowNames() const = 0;
  // Decodes one message text (two digits, then fields); false with LastError set.
  bool Process(std::string_view Data, TGameData& Table);
  // Ties each field to Table's row of the same name (none: the field writes no row).
  void Bind(const TGameData& Table);
  // Reading clears it.
  std::string LastError() { return std::exchange(FLastError, std::string()); }
  // The records as the browse document holds them: (element name, text) in order.
  int FieldCount() const { return static_cast<int>(FValues.size()); }
  const std::string& FieldName(int Index) const { return (*FFieldNames)[static_cast<std::size_t>(Index)]; }
  const std::string& FieldValue(int Index) const { return FValues[static_cast<std::size_t>(Index)]; }

  static bool IsBitSet(std::uint8_t Byte, int Pos) { return (Byte >> Pos) & 1; }
  static std::string ProcessScore(char Hundreds, char Tens, char Ones);
  // The clock text of c4..c7; Separator before the tenths in the last minute.
  static std::string FormatGameClock(std::string_view Clock, char Separator);

 protected:
  // Names: the fields in browse order; Initial: their first values ("" when shorter).
  TBodetSport(const std::vector<std::string>& Names, const std::vector<std::string>& Initial = {});
  virtual void Decode(int Number, std::string_view Code, std::string_view Data) = 0;
  // Field := Value, and its row when the table holds one.
  void Set(int Field, std::string_view Value);
  void SetBit(int Field, std::uint8_t Byte, int Pos) { Set(Field, IsBitSet(Byte, Pos) ? "1" : "0"); }
  const std::string& Get(int Field) const { return FValues[static_cast<std::size_t>(Field)]; }
  // False (and LastError) when Data has no byte at Last.
  bool Need(std::string_view Data, std::size_t Last, std::string_view Sport);
  void Fail(std::string Text) { FLastError = std::move(Text); }
  int FieldIndex(std::string_view Name) const;

 private:
  const std::vector<std::string>* FFieldNames;
  std::vector<std::string> FValues;
  std::vector<int> FRowOf;  // table row of each field, -1 when none
  TGameData* FTable = nullptr;
  std::string FLastError;
};

// The decoder of a game with one (volleyball, tennis, handball, basketball, floorball and
// ice hockey); null for the others.
QUILLAN_API std::unique_ptr<TBodetSport> MakeDecoder(std::int32_t Game);

}  // namespace quillan::plugins::bodet
