/*
 * Checks how TActions turns a feed document into a list of numbered actions. Feed builds the
 * document and leaves its cursor on the root, LoadFromXML reads the elements under that cursor,
 * and the checks then go through ByID and Items. Between them the tests cover field conversion,
 * repeated loads into one list, ordering by number, and lookups that find nothing. One test
 * switches the process locale and has to put it back before it checks anything.
 */
#include "contract/actions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <utility>
#include <vector>

namespace quillan::contract {
namespace {

using TAttrs = std::vector<std::pair<std::string, std::string>>;

// A feed document: <game> holding one element per entry (name, attributes), cursor on game.
std::unique_ptr<foundation::TXMLUnicode> Feed(const std::vector<std::pair<std::string, TAttrs>>& entries) {
  auto doc = std::make_unique<foundation::TXMLUnicode>();
  doc->CreateElement("game");
  for (const auto& [name, attrs] : entries) {
    doc->CreateElement(name);
    for (const auto& [n, v] : attrs) doc->AddAttrib(n, std::string_view(v));
    doc->CloseElement();
  }
  // The root stays open on purpose: closing it would move the cursor out of the document, and
  // LoadFromXML would not start at the element that holds the actions.
  return doc;
}

TEST(Actions, ReadsEveryFieldOfAnAction) {
  TActions actions;
  auto doc = Feed({{"actions",
                    {{"actionNumber", "12"}, {"actionType", "3pt"}, {"clock", "09:41"}, {"period", "2"},
                     {"periodType", "REGULAR"}, {"pno", "23"}, {"score1", "40"}, {"score2", "38"}, {"side", "left"},
                     {"subType", "jumpshot"}, {"success", "1"}, {"teamNumber", "2"}, {"x", "12.5"}, {"y", "-3"}}}});
  actions.LoadFromXML(doc.get());
  ASSERT_EQ(actions.Count(), 1);
  const TAction* a = actions.ByID(12);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ActionType(), et3Pt);
  EXPECT_EQ(a->Clock(), "09:41");
  EXPECT_EQ(a->Period(), 2);
  EXPECT_EQ(a->PeriodType(), "REGULAR");
  EXPECT_EQ(a->PNO(), "23");
  EXPECT_EQ(a->Score1(), 40);
  EXPECT_EQ(a->Score2(), 38);
  EXPECT_EQ(a->Side(), "left");
  EXPECT_EQ(a->SubType(), "jumpshot");
  EXPECT_EQ(a->Success(), "1");
  EXPECT_EQ(a->TeamNumber(), 2);
  // Coordinates are kept as text with two decimals, so "12.5" reads back as "12.50", not as it was
  // written.
  EXPECT_EQ(a->X(), "12.50");
  EXPECT_EQ(a->Y(), "-3.00");
}

TEST(Actions, FieldConversions) {
  struct TCase {
    TAttrs Attributes;
    TActionType Type;
    const char* X;
  };
  // The double nearest 0.005 lies slightly above it, so two decimals give "0.01". Exponents are
  // read too: "1e2" is 100.
  const TCase cases[] = {
      {{{"actionType", "2pt"}, {"x", "0.005"}}, et2Pt, "0.01"},
      {{{"actionType", "3PT"}, {"x", "1e2"}}, etOther, "100.00"},  // type compared with case
      {{{"actionType", "freethrow"}}, etOther, "0.00"},            // missing x: 0.00
      {{{"actionType", ""}, {"x", "east"}}, etOther, "0.00"},       // unreadable x: 0.00
  };
  for (const TCase& c : cases) {
    auto doc = Feed({{"actions", c.Attributes}});
    TActions actions;
    actions.LoadFromXML(doc.get());
    ASSERT_EQ(actions.Count(), 1);
    const TAction* a = actions.Items(0);
    EXPECT_EQ(a->ActionNumber(), 0);  // no actionNumber: stored under 0
    EXPECT_EQ(a->ActionType(), c.Type);
    EXPECT_EQ(a->X(), c.X);
    EXPECT_EQ(a->Period(), 0);
    EXPECT_EQ(a->Clock(), "");
  }
}

TEST(Actions, CoordinatesIgnoreTheLocale) {
  // A process locale with a decimal comma must not reach the texts a feed is served from.
  struct TComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The locale object owns the facet, so the new needs no delete. A locale built this way has no
  // name, so making it global leaves the C locale alone; that one is switched separately below.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new TComma));
  // Copied into a string because later setlocale calls may overwrite the text behind the returned
  // pointer.
  const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
    if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
  auto doc = Feed({{"actions", {{"actionNumber", "1"}, {"x", "12.5"}, {"y", "-7.5"}}}});
  TActions actions;
  actions.LoadFromXML(doc.get());
  // Both locales are restored before the first check: ASSERT_NE leaves the function on failure,
  // and a comma locale left behind would reach the tests that follow.
  std::setlocale(LC_NUMERIC, previousC.c_str());
  std::locale::global(previous);
  ASSERT_NE(actions.ByID(1), nullptr);
  EXPECT_EQ(actions.ByID(1)->X(), "12.50");
  EXPECT_EQ(actions.ByID(1)->Y(), "-7.50");
}

TEST(Actions, RepeatedAndLaterActionsUpdateInPlace) {
  TActions actions;
  auto first = Feed({{"actions", {{"actionNumber", "5"}, {"clock", "10:00"}}},
                     {"other", {{"actionNumber", "99"}}},  // not an action
                     {"actions", {{"actionNumber", "1"}, {"clock", "11:00"}}},
                     {"actions", {{"actionNumber", "5"}, {"clock", "09:59"}, {"actionType", "2pt"}}}});
  actions.LoadFromXML(first.get());
  ASSERT_EQ(actions.Count(), 2);
  EXPECT_EQ(actions.Items(0)->ActionNumber(), 1);  // ascending numbers
  EXPECT_EQ(actions.Items(1)->ActionNumber(), 5);
  EXPECT_EQ(actions.ByID(5)->Clock(), "09:59");  // the second element's values
  EXPECT_EQ(actions.ByID(5)->ActionType(), et2Pt);
  EXPECT_EQ(actions.ByID(99), nullptr);

  // The pointer is held across the next load to show that loading updates the list and does not
  // rebuild it.
  TAction* kept = actions.ByID(1);
  auto second = Feed({{"actions", {{"actionNumber", "5"}, {"clock", "09:00"}}},
                      {"actions", {{"actionNumber", "3"}, {"clock", "09:30"}}}});
  actions.LoadFromXML(second.get());
  ASSERT_EQ(actions.Count(), 3);
  EXPECT_EQ(actions.ByID(1), kept);  // untouched, same object
  EXPECT_EQ(kept->Clock(), "11:00");
  EXPECT_EQ(actions.ByID(5)->Clock(), "09:00");
  // The first load made action 5 a "2pt"; the second document gives it no actionType, so the type
  // falls back to etOther and does not keep the old value.
  EXPECT_EQ(actions.ByID(5)->ActionType(), etOther);  // every field is re-read
  EXPECT_EQ(actions.Items(1)->ActionNumber(), 3);
}

TEST(Actions, ListOperations) {
  TActions actions;
  // With false AddAction is a pure lookup; with true it creates the action when the number is new
  // and otherwise returns the existing one.
  EXPECT_EQ(actions.AddAction(7, false), nullptr);
  TAction* made = actions.AddAction(7, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ActionNumber(), 7);
  EXPECT_EQ(actions.AddAction(7, true), made);
  EXPECT_EQ(actions.AddAction(7, false), made);
  actions.AddAction(-2, true);
  // Added after 7 but placed before it: the order follows the signed number, not the time of
  // adding.
  EXPECT_EQ(actions.Items(0)->ActionNumber(), -2);
  EXPECT_EQ(actions.Items(-1), nullptr);
  EXPECT_EQ(actions.Items(2), nullptr);
  actions.Clear();
  EXPECT_EQ(actions.Count(), 0);
  EXPECT_EQ(actions.ByID(7), nullptr);
  actions.LoadFromXML(nullptr);  // nothing to read
  EXPECT_EQ(actions.Count(), 0);
}

TEST(Actions, ReadsOnlyTheCursorsChildren) {
  // Actions nested deeper than the cursor's children are not the feed's list.
  auto doc = std::make_unique<foundation::TXMLUnicode>();
  doc->CreateElement("game");
  doc->CreateElement("box");
  doc->CreateElement("actions");
  doc->AddAttrib("actionNumber", "8");
  // These two calls close actions and box, which leaves the cursor on game with actions as its
  // grandchild.
  doc->CloseElement();
  doc->CloseElement();
  TActions actions;
  actions.LoadFromXML(doc.get());
  EXPECT_EQ(actions.Count(), 0);
}

}  // namespace
}  // namespace quillan::contract
