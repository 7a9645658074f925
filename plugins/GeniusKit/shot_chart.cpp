/*
 * Builds the shot chart by walking the actions once for each team, gathering lists and counts in
 * memory and then writing them group by group. An action belongs to a team by its team number, and
 * only two- and three-point attempts are taken. The counts, not the lists, give the percentage.
 */
#include "plugins/GeniusKit/shot_chart.h"

#include <string>

#include "plugins/GeniusKit/genius_text.h"

namespace quillan::plugins::genius {

namespace {

// One group's lists and counts.
struct TShotGroup {
  std::string X, Y, Period, Jersey, PNO, Success;
  int Shots = 0;
  int Made = 0;
};

// A team's nine groups: overall, period 1 and period 2, each allshots, threepoints, twopoints.
struct TTeamShots {
  // The first index is 0 for overall, else the period; the second follows kGroupNames, so a
  // three-pointer in period 2 lands in [0][0], [0][1], [2][0] and [2][1].
  TShotGroup Groups[3][3];
};

constexpr const char* kGroupNames[3] = {"allshots", "threepoints", "twopoints"};

void Add(TShotGroup& G, const contract::TAction& A, const std::string& Jersey, const std::string& Period) {
  // Each list gets one entry per shot, even an empty one, so the entries at the same position in
  // all six lists describe the same shot. Period comes in with its comma already attached.
  G.X += A.X();
  G.X += ',';
  G.Y += A.Y();
  G.Y += ',';
  G.Period += Period;
  G.Jersey += Jersey;
  G.Jersey += ',';
  G.PNO += A.PNO();
  G.PNO += ',';
  G.Success += A.Success();
  G.Success += ',';
  ++G.Shots;
  // Success is compared as text: any value but "1" counts as a shot that was not made.
  if (A.Success() == "1") ++G.Made;
}

// One walk over the actions, in action-number order, fills every group of the team.
TTeamShots Collect(const contract::TActions& Actions, const TTeam& Team) {
  TTeamShots shots;
  for (int i = 0; i < Actions.Count(); ++i) {
    const contract::TAction* a = Actions.Items(i);
    if (a->TeamNumber() != Team.FTeamNumber) continue;
    if (a->ActionType() != contract::et2Pt && a->ActionType() != contract::et3Pt) continue;
    const int kind = a->ActionType() == contract::et3Pt ? 1 : 2;
    const std::string jersey = Team.GetPlayerJerseyNumber(a->PNO());
    const std::string period = std::to_string(a->Period()) + ",";
    Add(shots.Groups[0][0], *a, jersey, period);
    Add(shots.Groups[0][kind], *a, jersey, period);
    // Shots of other periods, such as 3, appear under overall only. The test also keeps the index
    // inside the three rows of Groups.
    if (a->Period() == 1 || a->Period() == 2) {
      Add(shots.Groups[a->Period()][0], *a, jersey, period);
      Add(shots.Groups[a->Period()][kind], *a, jersey, period);
    }
  }
  return shots;
}

void WriteGroup(foundation::TXMLUnicode& Doc, const char* Name, const TShotGroup& G) {
  Doc.CreateElement(Name, "");
  Doc.AddAttrib("X", std::string_view(G.X));
  Doc.AddAttrib("Y", std::string_view(G.Y));
  Doc.AddAttrib("Period", std::string_view(G.Period));
  Doc.AddAttrib("Jersey", std::string_view(G.Jersey));
  Doc.AddAttrib("PNO", std::string_view(G.PNO));
  Doc.AddAttrib("Success", std::string_view(G.Success));
  Doc.AddAttrib("shots", static_cast<std::int32_t>(G.Shots));
  Doc.AddAttrib("madeshots", static_cast<std::int32_t>(G.Made));
  Doc.AddAttrib("percentage", std::string_view(ShotPercentage(G.Made, G.Shots)));
  Doc.CloseElement();
}

void UpdateTeamShotChart(foundation::TXMLUnicode& Doc, const contract::TActions& Actions, const TTeam& Team) {
  const TTeamShots shots = Collect(Actions, Team);
  Doc.CreateElement("overall", "");
  for (int g = 0; g < 3; ++g) WriteGroup(Doc, kGroupNames[g], shots.Groups[0][g]);
  Doc.CloseElement();
  Doc.CreateElement("periods", "");
  for (int p = 1; p <= 2; ++p) {
    Doc.CreateElement("period", "");
    Doc.AddAttrib("period", static_cast<std::int32_t>(p));
    for (int g = 0; g < 3; ++g) WriteGroup(Doc, kGroupNames[g], shots.Groups[p][g]);
    Doc.CloseElement();
  }
  Doc.CloseElement();
}

}  // namespace

void WriteShotChart(foundation::TXMLUnicode& Document, const contract::TActions& Actions, const TTeam& Home,
                    const TTeam& Away) {
  // Clearing first lets the same document be written again after later shots without keeping the
  // old root.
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
