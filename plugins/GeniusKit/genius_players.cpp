/*
 * Fills a team and its roster from a parsed document and answers shirt number lookups. Players are
 * merged by player number: one seen before is updated in place, and one absent from a later
 * document stays.
 */
#include "plugins/GeniusKit/genius_players.h"

#include "foundation/xml_nodes.h"
#include "plugins/GeniusKit/genius_text.h"

namespace quillan::plugins::genius {

// The map holds pointers, so a returned player stays at its address while others are added, until
// Clear.
TPlayer* TPlayers::Add(const std::string& PNO, bool Create) {
  auto it = FItemsByID.find(PNO);
  if (it != FItemsByID.end()) return it->second.get();
  if (!Create) return nullptr;
  auto player = std::make_unique<TPlayer>();
  player->FPNO = PNO;
  return FItemsByID.emplace(PNO, std::move(player)).first->second.get();
}

void TTeam::LoadFromXML(const foundation::TXMLUnicode& Document) {
  const foundation::TXMLElement* root = Document.Root();
  // An empty document leaves the team as it was.
  if (root == nullptr) return;
  for (int i = 0; i < root->Count(); ++i) {
    const foundation::TXMLElement* e = root->GetElement(i);
    if (e->Name() != "players") continue;
    TPlayer* p = FPlayers.Add(e->Attrib("pno").Value(), true);
    p->FPNO = e->Attrib("pno").Value();
    p->FShirtNumber = e->Attrib("shirtNumber").Value();
    p->FPlayingPosition = e->Attrib("playingPosition").Value();
    p->FPersonID = e->Attrib("personId").AsInteger(0);
    p->FFamilyName = e->Attrib("familyName").Value();
    p->FFirstName = e->Attrib("firstName").Value();
    p->FActive = FeedBool(e->Attrib("active").Value());
  }
  FTeamNumber = root->Attrib("teamNumber").AsInteger(0);
  // Without a "detail" child the earlier id, name and code stay, though the team number above is
  // already replaced.
  if (const foundation::TXMLElement* detail = root->ByName("detail")) {
    FID = detail->Attrib("teamId").AsInteger(0);
    FTeamName = detail->Attrib("teamName").Value();
    FTeamCode = detail->Attrib("teamCode").Value();
  }
}

std::string TTeam::GetPlayerJerseyNumber(const std::string& PNO) const {
  // An unknown player gives the same empty text as a player without a shirt number.
  auto it = FPlayers.Items().find(PNO);
  return it == FPlayers.Items().end() ? std::string() : it->second->FShirtNumber;
}

}  // namespace quillan::plugins::genius
