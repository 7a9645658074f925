#pragma once

// The feed document's rules as the message parsers use them: one message's data with its
// read position, the element selection and replace rules, the shared date, time and status
// elements. Elements are reached by pointer; the document's cursor is never moved.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/xml_document.h"
#include "platform/code_page.h"
#include "plugins/SportechQuill/sportech_parser.h"

namespace quillan::plugins::sportech {

// A fixed-width field that becomes an attribute; a field without a name is skipped.
struct TField {
  std::string_view Name;
  std::size_t Width;
};
using TFields = std::initializer_list<TField>;

// What a count that is not a number logs: Prefix + its text + Suffix + " [" + the data + "]";
// nothing when Prefix is empty.
struct TCountLog {
  bool IsError = false;
  std::string_view Prefix;
  std::string_view Suffix;
};

// A counted list: a two-character count kept as an attribute of its owner, then, for a count
// above 0, a list element of that many items. An item is numbered from 1 by its text, by an
// attribute, or (Numbered false) not at all.
struct TCountedList {
  std::string_view Count = {};
  std::string_view List;
  std::string_view Item;
  std::string_view NumberAttribute = {};
  bool Numbered = true;
  TCountLog Log = {};
};

inline constexpr TCountedList kRaces{.Count = "num_races", .List = "races", .Item = "race"};
inline constexpr TCountedList kRunners{.Count = "num_runners", .List = "runners", .Item = "runner"};

struct TMessage {
  explicit TMessage(TXMLUnicode& Document) : Doc(Document) {}

  TXMLUnicode& Doc;
  TXMLElement* Meet = nullptr;
  std::string Race;  // the header's race-number text
  std::string_view Data;
  bool ExtraLog = false;
  bool Ascii = true;  // every byte of the frame is ASCII: fields need no conversion
  std::string Stamp;  // "last_msg_received" of this message
  const TLogEvent* Log = nullptr;
  std::size_t Pos = 0;

  // The next Width bytes, cut to what the data holds; the position moves by Width.
  std::string_view Take(std::size_t Width) {
    const std::string_view field = Peek(Width);
    Pos += Width;
    return field;
  }
  std::string_view Peek(std::size_t Width) const {
    if (Pos >= Data.size()) return {};
    return Data.substr(Pos, Width);
  }
  bool Done() const { return Pos == Data.size(); }

  std::string Text(std::string_view Field) const {
    return Ascii ? std::string(Field) : platform::AnsiToUtf8(Field);
  }
  void Attr(TXMLElement* E, std::string_view Name, std::string_view Field) const {
    if (Ascii)
      E->AddAttribute(Name, Field);
    else
      E->AddAttribute(Name, platform::AnsiToUtf8(Field));
  }
  // A new last child of Parent, with Field (bytes) as its text.
  TXMLElement* New(TXMLElement* Parent, std::string_view Name, std::string_view Field = {}) const {
    TXMLElement* e = Doc.NewElement(Parent, Name);
    if (!Field.empty()) e->Text().SetValue(Ascii ? std::string(Field) : platform::AnsiToUtf8(Field));
    return e;
  }
  // An item of a counted list: its text is its 1-based index.
  TXMLElement* Item(TXMLElement* List, std::string_view Name, int Index) const {
    TXMLElement* e = Doc.NewElement(List, Name);
    e->Text().SetValue(std::to_string(Index));
    return e;
  }
  // Each field in turn, an attribute of E.
  void Attrs(TXMLElement* E, TFields Fields) {
    for (const TField& f : Fields) {
      const std::string_view field = Take(f.Width);
      if (!f.Name.empty()) Attr(E, f.Name, field);
    }
  }
  // A two-character count, its text the attribute Name of Owner; false (Count 0, logged as
  // Log says) when it is not a number.
  bool TakeCount(TXMLElement* Owner, std::string_view Name, int& Count, const TCountLog& Log = {});
  // Count items of the list List under Owner (none for a count of 0 or less), each an
  // element Item whose text is its index; Each(item) reads one. An Each that returns bool
  // ends the list with false, and so does Items.
  template <class F>
  bool Items(TXMLElement* Owner, std::string_view List, std::string_view Item, int Count, F&& Each) {
    return ListItems(Owner, TCountedList{.List = List, .Item = Item}, Count, Each);
  }
  bool Items(TXMLElement* Owner, std::string_view List, std::string_view Item, int Count, TFields Fields) {
    return Items(Owner, List, Item, Count, [&](TXMLElement* E) { Attrs(E, Fields); });
  }
  // The count, then its items; false when the count is not a number or an item ended the list.
  template <class F>
  bool CountedItems(TXMLElement* Owner, const TCountedList& Shape, F&& Each) {
    int count = 0;
    return TakeCount(Owner, Shape.Count, count, Shape.Log) && ListItems(Owner, Shape, count, Each);
  }
  bool CountedItems(TXMLElement* Owner, const TCountedList& Shape, TFields Fields) {
    return CountedItems(Owner, Shape, [&](TXMLElement* E) { Attrs(E, Fields); });
  }

  void Stamp_(TXMLElement* E) const { E->AddOrUpdateAttribute("last_msg_received", Stamp); }
  void WriteLog(bool IsError, std::string_view Msg) const {
    if (Log != nullptr && *Log) (*Log)(IsError, Msg);
  }
  // The data as log text.
  std::string DataText() const;
  // Prefix + the count text + Suffix + " [" + the data + "]".
  void CountError(bool IsError, std::string_view Prefix, std::string_view Count, std::string_view Suffix) const;

 private:
  template <class F>
  bool ListItems(TXMLElement* Owner, const TCountedList& Shape, int Count, F& Each) {
    if (Count <= 0) return true;
    TXMLElement* list = New(Owner, Shape.List);
    for (int i = 1; i <= Count; ++i) {
      TXMLElement* item =
          Shape.Numbered && Shape.NumberAttribute.empty() ? Item(list, Shape.Item, i) : New(list, Shape.Item);
      if (!Shape.NumberAttribute.empty()) item->AddAttribute(Shape.NumberAttribute, std::to_string(i));
      if constexpr (std::is_same_v<std::invoke_result_t<F&, TXMLElement*>, bool>) {
        if (!Each(item)) return false;
      } else {
        Each(item);
      }
    }
    return true;
  }
};

// An integer field: leading blanks, an optional sign, digits, nothing after.
bool ReadCount(std::string_view Text, int& Value);

TXMLElement* SelectMessageElement(TMessage& M, std::string_view Name, bool KeyedByRace, bool Replace);
// The message's element (its race's, KeyedByRace) made anew and stamped.
TXMLElement* FreshMessageElement(TMessage& M, std::string_view Name, bool KeyedByRace);
TXMLElement* SelectPoolElement(TMessage& M, TXMLElement* Parent, std::string_view Code, bool Replace);
std::string_view PoolName(std::string_view Code);

void AddDateElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddTimeElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddPoolStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddPoolInfoElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddPriceStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddRunnerStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);

// Rows of a pool grid (L2, L3, O2): a counted list of rows, each its runner and a counted list
// of columns of the fields Column. False on a count that is not a number.
bool ReadPoolRows(TMessage& M, TXMLElement* Owner, TFields Column);

// The fifteen message types both versions share.
bool ParseRaceInformation(TMessage& M);
bool ParseRaceBettingInformation(TMessage& M);
bool ParseWinOdds(TMessage& M);
bool ParseWPSRunnerTotals(TMessage& M);
bool ParsePoolTotal(TMessage& M);
bool ParseRunningOrder(TMessage& M);
bool ParseTeletimer(TMessage& M);
bool ParseJudgesMessage(TMessage& M);
bool ParseScratchRunner(TMessage& M);
bool ParseScratchPools(TMessage& M);
bool ParseTwoLeggedPool(TMessage& M);
bool ParseThreeLeggedPool(TMessage& M);
bool ParseCardInformation(TMessage& M);
bool ParseCardChange(TMessage& M);
bool ParseRunnerName(TMessage& M);

// The version-dependent ones; V65 selects the protocol 6.5 layout, else 5.0.
bool ParseFeatureProbablesOf(TMessage& M, bool V65);
bool ParseWPSProbablesOf(TMessage& M, bool V65);
bool ParseTopNFeatureProbablesOf(TMessage& M, bool V65);
bool ParseFinishOf(TMessage& M, bool V65);
bool ParseResultOf(TMessage& M, bool V65);
bool ParseWillpaysOf(TMessage& M, bool V65);
bool ParsePoolScore123Of(TMessage& M);
bool ParseTwoLeggedPoolOddsOf(TMessage& M);
bool ParseTripleValuesOf(TMessage& M);
bool ParsePoolGuaranteesOf(TMessage& M);
bool ParsePickNLiveMoneyOf(TMessage& M);

}  // namespace quillan::plugins::sportech
