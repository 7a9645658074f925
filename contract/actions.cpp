/*
 * Reads play-by-play elements into action objects held by number in an integer-keyed list. The
 * document load walks the matching elements, gets or creates the entry for each number and lets
 * that entry overwrite itself from the attributes. The list stores untyped pointers, so lookups
 * cast back to the action type and the container deletes the objects itself.
 */
#include "contract/actions.h"

#include "foundation/xml_conversions.h"

namespace quillan::contract {

using foundation::TXMLElement;

namespace {
TActionType ActionTypeOf(std::string_view text) {
  if (text == "2pt") return et2Pt;
  if (text == "3pt") return et3Pt;
  return etOther;
}

// Court coordinates: two decimals with ".", never the process locale's separator.
std::string Coordinate(const TXMLElement& e, std::string_view name) {
  return foundation::FormatFloatFixed(e.Attrib(name).AsFloat(0), 2);
}
}  // namespace

void TAction::LoadFromXML(const TXMLElement* Element) {
  // Null leaves the fields as they were. Otherwise all but the action number are replaced, so a
  // correction without score1 sets that score to 0 instead of keeping the former value.
  if (Element == nullptr) return;
  const TXMLElement& e = *Element;
  FActionType = ActionTypeOf(e.Attrib("actionType").Value());
  FClock = e.Attrib("clock").Value();
  FPeriod = e.Attrib("period").AsInteger(0);
  FPeriodType = e.Attrib("periodType").Value();
  FPNO = e.Attrib("pno").Value();
  FScore1 = e.Attrib("score1").AsInteger(0);
  FScore2 = e.Attrib("score2").AsInteger(0);
  FSide = e.Attrib("side").Value();
  FSubType = e.Attrib("subType").Value();
  FSuccess = e.Attrib("success").Value();
  FTeamNumber = e.Attrib("teamNumber").AsInteger(0);
  FX = Coordinate(e, "x");
  FY = Coordinate(e, "y");
}

TActions::~TActions() { Clear(); }

TAction* TActions::AddAction(std::int32_t ActionNumber, bool Create) {
  if (TAction* found = ByID(ActionNumber)) return found;
  if (!Create) return nullptr;
  auto* action = new TAction(ActionNumber);
  FItems.Add(ActionNumber, action);
  return action;
}

TAction* TActions::ByID(std::int32_t ActionNumber) { return static_cast<TAction*>(FItems.GetValueByKey(ActionNumber)); }

void TActions::Clear() {
  // The objects are deleted while the list still holds the pointers to them.
  for (int i = 0; i < FItems.Count(); ++i) delete static_cast<TAction*>(FItems.GetValueByIndex(i));
  FItems.Clear();
}

TAction* TActions::Items(int Index) const {
  if (Index < 0 || Index >= FItems.Count()) return nullptr;
  return static_cast<TAction*>(FItems.GetValueByIndex(Index));
}

void TActions::LoadFromXML(foundation::TXMLUnicode* Document) {
  if (Document == nullptr) return;
  while (Document->Next("actions")) {
    const TXMLElement* e = Document->Current();
    // With Create true the result is not null, so the call can chain directly. Two elements
    // without actionNumber both land on entry 0, and the later one wins.
    AddAction(e->Attrib("actionNumber").AsInteger(0), true)->LoadFromXML(e);
  }
}

}  // namespace quillan::contract
