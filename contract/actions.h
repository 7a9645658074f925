#pragma once

// Play-by-play actions of a basketball game keyed by action number: each load adds new
// numbers and overwrites the fields of known ones, so a feed that repeats or corrects
// actions keeps one entry per action.

#include <cstdint>
#include <string>

#include "foundation/fast_list.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::contract {

enum TActionType : std::uint8_t { etOther = 0, et2Pt = 1, et3Pt = 2 };

class QUILLAN_API TAction {
 public:
  explicit TAction(std::int32_t ActionNumber = 0) : FActionNumber(ActionNumber) {}

  // Every field from the element's attributes (missing: "" or 0). "actionType" "2pt" and
  // "3pt" (exact case) give et2Pt and et3Pt, anything else etOther; "x" and "y" are kept
  // with two decimals and "." whatever the locale ("12.50"; missing: "0.00").
  void LoadFromXML(const foundation::TXMLElement* Element);

  std::int32_t ActionNumber() const { return FActionNumber; }
  void SetActionNumber(std::int32_t Value) { FActionNumber = Value; }
  TActionType ActionType() const { return FActionType; }
  void SetActionType(TActionType Value) { FActionType = Value; }
  const std::string& Clock() const { return FClock; }
  void SetClock(std::string Value) { FClock = std::move(Value); }
  std::int32_t Period() const { return FPeriod; }
  void SetPeriod(std::int32_t Value) { FPeriod = Value; }
  const std::string& PeriodType() const { return FPeriodType; }
  void SetPeriodType(std::string Value) { FPeriodType = std::move(Value); }
  const std::string& PNO() const { return FPNO; }
  void SetPNO(std::string Value) { FPNO = std::move(Value); }
  std::int32_t Score1() const { return FScore1; }
  void SetScore1(std::int32_t Value) { FScore1 = Value; }
  std::int32_t Score2() const { return FScore2; }
  void SetScore2(std::int32_t Value) { FScore2 = Value; }
  const std::string& Side() const { return FSide; }
  void SetSide(std::string Value) { FSide = std::move(Value); }
  const std::string& SubType() const { return FSubType; }
  void SetSubType(std::string Value) { FSubType = std::move(Value); }
  const std::string& Success() const { return FSuccess; }
  void SetSuccess(std::string Value) { FSuccess = std::move(Value); }
  std::int32_t TeamNumber() const { return FTeamNumber; }
  void SetTeamNumber(std::int32_t Value) { FTeamNumber = Value; }
  const std::string& X() const { return FX; }
  void SetX(std::string Value) { FX = std::move(Value); }
  const std::string& Y() const { return FY; }
  void SetY(std::string Value) { FY = std::move(Value); }

 private:
  std::int32_t FActionNumber = 0;
  TActionType FActionType = etOther;
  std::string FClock;
  std::int32_t FPeriod = 0;
  std::string FPeriodType;
  std::string FPNO;
  std::int32_t FScore1 = 0;
  std::int32_t FScore2 = 0;
  std::string FSide;
  std::string FSubType;
  std::string FSuccess;
  std::int32_t FTeamNumber = 0;
  std::string FX;
  std::string FY;
};

// Owns its actions, in ascending action number. Not thread-safe: the owner locks.
class QUILLAN_API TActions {
 public:
  TActions() = default;
  ~TActions();
  TActions(const TActions&) = delete;
  TActions& operator=(const TActions&) = delete;

  // The action numbered ActionNumber; when there is none, a new one if Create, else null.
  TAction* AddAction(std::int32_t ActionNumber, bool Create);
  TAction* ByID(std::int32_t ActionNumber);
  // Frees every action.
  void Clear();
  int Count() const { return FItems.Count(); }
  // The action at Index in key order; null out of range.
  TAction* Items(int Index) const;

  // Each element named "actions" that the document's Next reaches from its cursor (the
  // cursor's "actions" children, or the following "actions" siblings when the cursor is
  // on one) updates or adds the action of its "actionNumber" (0 when missing). The cursor
  // ends on the last one read; actions not named stay as they are.
  void LoadFromXML(foundation::TXMLUnicode* Document);

 private:
  foundation::TIntList FItems;  // action number -> TAction*, owned
};

}  // namespace quillan::contract
