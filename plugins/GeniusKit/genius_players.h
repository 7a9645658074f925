#pragma once

// The teams and players of a Genius match, as the teams messages describe them. Players are
// keyed by their player number text and never removed. Not thread-safe: the owner locks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::plugins::genius {

struct TPlayer {
  bool FActive = false;
  bool FCaptain = false;
  std::string FFamilyName;
  std::string FFirstName;
  std::string FNickName;
  std::int32_t FPersonID = 0;
  std::string FPlayingPosition;
  std::string FPNO;
  std::string FShirtNumber;
};

class QUILLAN_API TPlayers {
 public:
  // The player of that number; a new one when missing and Create, else null.
  TPlayer* Add(const std::string& PNO, bool Create);
  void Clear() { FItemsByID.clear(); }
  std::size_t Count() const { return FItemsByID.size(); }
  const std::map<std::string, std::unique_ptr<TPlayer>>& Items() const { return FItemsByID; }

 private:
  std::map<std::string, std::unique_ptr<TPlayer>> FItemsByID;
};

class QUILLAN_API TTeam {
 public:
  // Players from the root's "players" children, then the team number and the "detail" child.
  void LoadFromXML(const foundation::TXMLUnicode& Document);
  std::string GetPlayerJerseyNumber(const std::string& PNO) const;

  std::string FTeamCode;
  std::int32_t FID = 0;
  TPlayers FPlayers;
  std::string FTeamName;
  std::int32_t FTeamNumber = 0;
};

}  // namespace quillan::plugins::genius
