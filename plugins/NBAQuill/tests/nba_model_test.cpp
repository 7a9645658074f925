// The model's saved items: every attribute written survives a load into a fresh item.
#include <gtest/gtest.h>

#include "plugins/NBAQuill/nba_model.h"

namespace quillan::plugins::nba {
namespace {

// Both tests fill an item by hand, save it into an XML document, load that into a fresh item and
// compare the two. The expected side is the first item itself, so a value written above is never
// repeated below. The match writes its attributes onto the root element that the test creates,
// while an event hangs as a child under the root. The event test then edits the saved XML to load
// a type the model does not know.
TEST(NBAModel, OutOfTownGameSurvivesSaveAndLoad) {
  TOutOfTownScoreMatch m;
  m.GameID = "g1", m.HomeTeam = "BOS", m.AwayTeam = "MIA", m.GameTimeLocal = "7:00 pm";
  m.GameDateLocal = "2026-12-18", m.Name = "Miami @ Boston", m.VenueName = "Garden";
  m.GameStatus = "2", m.GameType = "Regular", m.Winner = "BOS";
  // A field the load misses shows up only if its value here differs from the one a fresh item
  // starts with, so keep these values distinctive.
  m.IncludeInOutput = false, m.Status = "Live", m.Attendance = 19156, m.Period = "3";
  m.PeriodStatus = "End", m.PeriodType = "REGULAR", m.SellOut = true;
  m.HomeTeamScore = 70, m.HomeFouls = 4, m.HomeTimeoutsRemaining = 3, m.HomeShortTimeouts = 1;
  m.AwayTeamScore = 68, m.AwayFouls = 5, m.AwayTimeoutsRemaining = 2, m.AwayShortTimeouts = 0;
  TXMLUnicode doc;
  doc.CreateElement("match");
  m.SaveToXML(doc);

  TOutOfTownScoreMatch r;
  r.LoadFromXML(doc.Root());
  // std::tie compares by position, so both lists must name the fields in the same order, and a new
  // field belongs in both. A failure points to the group, not to the single field.
  EXPECT_EQ(std::tie(r.GameID, r.HomeTeam, r.AwayTeam, r.GameTimeLocal, r.GameDateLocal, r.Name, r.VenueName,
                     r.GameStatus, r.GameType, r.Winner),
            std::tie(m.GameID, m.HomeTeam, m.AwayTeam, m.GameTimeLocal, m.GameDateLocal, m.Name, m.VenueName,
                     m.GameStatus, m.GameType, m.Winner));
  EXPECT_EQ(std::tie(r.IncludeInOutput, r.Status, r.Attendance, r.Period, r.PeriodStatus, r.PeriodType, r.SellOut),
            std::tie(m.IncludeInOutput, m.Status, m.Attendance, m.Period, m.PeriodStatus, m.PeriodType, m.SellOut));
  EXPECT_EQ(std::tie(r.HomeTeamScore, r.HomeFouls, r.HomeTimeoutsRemaining, r.HomeShortTimeouts, r.AwayTeamScore,
                     r.AwayFouls, r.AwayTimeoutsRemaining, r.AwayShortTimeouts),
            std::tie(m.HomeTeamScore, m.HomeFouls, m.HomeTimeoutsRemaining, m.HomeShortTimeouts, m.AwayTeamScore,
                     m.AwayFouls, m.AwayTimeoutsRemaining, m.AwayShortTimeouts));
}

TEST(NBAModel, EventSurvivesSaveAndLoadAndAnUnknownTypeReadsAsOther) {
  TRawEvent e;
  e.ActionNumber = 12, e.EventType = et3Pt, e.MessageID = 7, e.Clock = "PT05M10.00S", e.Period = 2;
  e.PlayerName = "Jay Tatum", e.Jersey = "0", e.Subtype = "jump", e.Qualifier = "fastbreak";
  e.TeamName = "Celtics", e.PersonID = "10", e.TeamID = "1", e.InThePaint = true, e.Success = 1;
  e.Deleted = true, e.X = "25.5", e.Y = "-3";
  TXMLUnicode doc;
  doc.CreateElement("events");
  e.SaveToXML(doc);

  TRawEvent r;
  // SaveToXML put the event beneath the root, so the load gets that child and not the root.
  r.LoadFromXML(doc.Root()->ByName("event"));
  EXPECT_EQ(std::tie(r.ActionNumber, r.EventType, r.MessageID, r.Clock, r.Period, r.PlayerName, r.Jersey, r.Subtype,
                     r.Qualifier),
            std::tie(e.ActionNumber, e.EventType, e.MessageID, e.Clock, e.Period, e.PlayerName, e.Jersey, e.Subtype,
                     e.Qualifier));
  EXPECT_EQ(std::tie(r.TeamName, r.PersonID, r.TeamID, r.InThePaint, r.Success, r.Deleted, r.X, r.Y),
            std::tie(e.TeamName, e.PersonID, e.TeamID, e.InThePaint, e.Success, e.Deleted, e.X, e.Y));

  // The second load goes into the same item, which still holds et3Pt from the first. The check
  // therefore shows that an unknown number is set to etOther and does not leave the old type
  // standing.
  doc.Root()->ByName("event")->Attributes().Find("eventtype")->SetValue("9");
  r.LoadFromXML(doc.Root()->ByName("event"));
  EXPECT_EQ(r.EventType, etOther);
}

}  // namespace
}  // namespace quillan::plugins::nba
