#include "plugins/GeniusKit/shot_chart.h"

#include <string>

#include "plugins/GeniusKit/genius_text.h"

namespace quillan::plugins::genius {

namespace {

enum class TGroup { allshots, threepoints, twopoints };

bool Selected(const contract::TAction& A, TGroup Group) {
  switch (Group) {
    case TGroup::allshots: return A.ActionType() == contract::et2Pt || A.ActionType() == contract::et3Pt;
    case TGroup::threepoints: return A.ActionType() == contract::et3Pt;
    case TGroup::twopoints: return A.ActionType() == contract::et2Pt;
  }
  return false;
}

const char* GroupName(TGroup Group) {
  switch (Group) {
    case TGroup::allshots: return "allshots";
    case TGroup::threepoints: return "threepoints";
    case TGroup::twopoints: return "twopoints";
  }
  return "";
}

// Period 0: every period.
void WriteShotGroup(foundation::TXMLUnicode& Doc, const contract::TActions& Actions, const TTeam& Team, TGroup Group,
                    int Period) {
  std::string x, y, period, jersey, pno, success;
  int shots = 0, made = 0;
  for (int i = 0; i < Actions.Count(); ++i) {
    const contract::TAction* a = Actions.Items(i);
    if (a->TeamNumber() != Team.FTeamNumber || !Selected(*a, Group)) continue;
    if (Period != 0 && a->Period() != Period) continue;
    x += a->X() + ",";
    y += a->Y() + ",";
    period += std::to_string(a->Period()) + ",";
    jersey += Team.GetPlayerJerseyNumber(a->PNO()) + ",";
    pno += a->PNO() + ",";
    success += a->Success() + ",";
    ++shots;
    if (a->Success() == "1") ++made;
  }
  Doc.CreateElement(GroupName(Group), "");
  Doc.AddAttrib("X", std::string_view(x));
  Doc.AddAttrib("Y", std::string_view(y));
  Doc.AddAttrib("Period", std::string_view(period));
  Doc.AddAttrib("Jersey", std::string_view(jersey));
  Doc.AddAttrib("PNO", std::string_view(pno));
  Doc.AddAttrib("Success", std::string_view(success));
  Doc.AddAttrib("shots", static_cast<std::int32_t>(shots));
  Doc.AddAttrib("madeshots", static_cast<std::int32_t>(made));
  Doc.AddAttrib("percentage", std::string_view(ShotPercentage(made, shots)));
  Doc.CloseElement();
}

void WriteGroups(foundation::TXMLUnicode& Doc, const contract::TActions& Actions, const TTeam& Team, int Period) {
  for (TGroup g : {TGroup::allshots, TGroup::threepoints, TGroup::twopoints}) WriteShotGroup(Doc, Actions, Team, g, Period);
}

void UpdateTeamShotChart(foundation::TXMLUnicode& Doc, const contract::TActions& Actions, const TTeam& Team) {
  Doc.CreateElement("overall", "");
  WriteGroups(Doc, Actions, Team, 0);
  Doc.CloseElement();
  Doc.CreateElement("periods", "");
  for (int p = 1; p <= 2; ++p) {
    Doc.CreateElement("period", "");
    Doc.AddAttrib("period", static_cast<std::int32_t>(p));
    WriteGroups(Doc, Actions, Team, p);
    Doc.CloseElement();
  }
  Doc.CloseElement();
}

}  // namespace

void WriteShotChart(foundation::TXMLUnicode& Document, const contract::TActions& Actions, const TTeam& Home,
                    const TTeam& Away) {
  Document.Clear();
  Document.CreateElement("root", "");
  Document.CreateElement("home", "");
  UpdateTeamShotChart(Document, Actions, Home);
  Document.CloseElement();
  Document.CreateElement("away", "");
  UpdateTeamShotChart(Document, Actions, Away);
  Document.CloseElement();
  Document.CloseElement();
}

}  // namespace quillan::plugins::genius
