#pragma once

// The feed document's rules as the message parsers use them: one message's data with its
// read position, the element selection and replace rules, the shared date, time and status
// elements. Elements are reached by pointer; the document's cursor is never moved.

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/xml_document.h"
#include "platform/code_page.h"
#include "plugins/SportechQuill/sportech_parser.h"

namespace quillan::plugins::sportech {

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
  void Stamp_(TXMLElement* E) const { E->AddOrUpdateAttribute("last_msg_received", Stamp); }
  void WriteLog(bool IsError, std::string_view Msg) const {
    if (Log != nullptr && *Log) (*Log)(IsError, Msg);
  }
  // The data as log text.
  std::string DataText() const;
  // Prefix + the count text + Suffix + " [" + the data + "]".
  void CountError(bool IsError, std::string_view Prefix, std::string_view Count, std::string_view Suffix) const;
};

// An integer field: leading blanks, an optional sign, digits, nothing after.
bool ReadCount(std::string_view Text, int& Value);

TXMLElement* SelectMessageElement(TMessage& M, std::string_view Name, bool KeyedByRace, bool Replace);
TXMLElement* SelectPoolElement(TMessage& M, TXMLElement* Parent, std::string_view Code, bool Replace);
std::string_view PoolName(std::string_view Code);

void AddDateElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddTimeElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddPoolStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddPoolInfoElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddPriceStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);
void AddRunnerStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field);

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
