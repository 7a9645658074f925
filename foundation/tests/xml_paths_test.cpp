// Plain and indexed paths, searches and element counts by path.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/xml_document.h"
#include "foundation/xml_paths.h"

using namespace quillan::foundation;

namespace {

// <data>
//   <teams>
//     <team k="t1" id="7" side="home"><name>Lions</name><coach><name>Smith</name></coach></team>
//     <team k="t2" id="2" side="away"><id>7</id><coach><name>Jones</name></coach></team>
//     <team k="t3" side="home"><id>7</id><coach><name>Smith</name></coach></team>
//     <team k="t4" id="7" side="away"><nick> </nick><coach/><coach><name>Smith</name></coach></team>
//   </teams>
//   <a<1>>literal</a<1>>
//   <é<>>short</é<>>
// </data>
void BuildTeams(TXMLUnicode& doc) {
  doc.CreateElement("data");
  doc.CreateElement("teams");
  auto team = [&](const char* k, const char* id, const char* side) {
    doc.CreateElement("team");
    doc.AddAttrib("k", k);
    if (id != nullptr) doc.AddAttrib("id", id);
    doc.AddAttrib("side", side);
  };
  team("t1", "7", "home");
  doc.WriteElement("name", "Lions");
  doc.CreateElement("coach");
  doc.WriteElement("name", "Smith");
  doc.CloseElement();
  doc.CloseElement();
  team("t2", "2", "away");
  doc.WriteElement("id", "7");
  doc.CreateElement("coach");
  doc.WriteElement("name", "Jones");
  doc.CloseElement();
  doc.CloseElement();
  team("t3", nullptr, "home");
  doc.WriteElement("id", "7");
  doc.CreateElement("coach");
  doc.WriteElement("name", "Smith");
  doc.CloseElement();
  doc.CloseElement();
  team("t4", "7", "away");
  doc.WriteElement("nick", " ");
  doc.WriteElement("coach", "");
  doc.CreateElement("coach");
  doc.WriteElement("name", "Smith");
  doc.CloseElement();
  doc.CloseElement();
  doc.CloseElement();
  doc.WriteElement("a<1>", "literal");
  doc.WriteElement("\xC3\xA9<>", "short");
  doc.CloseElement();
}

// What a lookup found: the team's k attribute, the text of anything else, "nil" for nothing.
std::string Describe(const TXMLElement* e) {
  if (e == nullptr) return "nil";
  if (e->AttribExists("k")) return e->Attrib("k").Value();
  return e->Name() + "=" + e->Text().Value();
}

struct PathCase {
  const char* Path;
  bool Wrap;
  const char* Expected;
};

}  // namespace

TEST(XmlPaths, IndexedPathsPickByNumberMaxFormulaAndWrap) {
  TXMLUnicode doc;
  BuildTeams(doc);
  const PathCase cases[] = {
      // plain names and numbers
      {"teams\\team", false, "t1"},
      {"teams\\team<1>", false, "t1"},
      {"teams\\team<2>", false, "t2"},
      {"\\teams\\team<2>\\", false, "t2"},
      {"\\\\teams\\team<2>\\\\", false, "t2"},
      {"  teams\\   team<2>", false, "t2"},
      {"teams\\team<$3>", false, "t3"},
      {"teams\\team<0x3>", false, "t3"},
      {"teams\\team<x3>", false, "t3"},
      {"teams\\team<abc>", true, "nil"},
      {"teams\\team<>", false, "nil"},
      {"teams\\team<4>\\coach<2>\\name", false, "name=Smith"},
      // MAX and formulas
      {"teams\\team<MAX>", false, "t4"},
      {"teams\\team<max>", false, "t4"},
      {"teams\\team<MAX-1>", false, "t3"},
      {"teams\\team<max - 3>", false, "t1"},
      {"teams\\team<MAX/2>", false, "t2"},
      {"teams\\team<(MAX+1)/2>", false, "t2"},   // 2.5 rounds to even
      {"teams\\team<(MAX-1)/2>", false, "t2"},   // 1.5 rounds to even
      {"teams\\team<MAX*>", false, "t4"},        // a formula that fails counts the children
      {"teams\\team<MAX-N>", false, "t4"},       // unknown names fail likewise
      {"teams\\team<MAX-4>", true, "nil"},
      {"teams\\team<MAX+1>", false, "nil"},
      {"teams\\team<MAX+1>", true, "t1"},
      {"teams\\team<MAX*1000000000000+2>", true, "t2"},
      {"teams\\nothing<MAX>", false, "nil"},
      {"teams\\nothing<MAX-1>", true, "nil"},
      // wrapping past the end
      {"teams\\team<5>", false, "nil"},
      {"teams\\team<5>", true, "t1"},
      {"teams\\team<6>", true, "t2"},
      {"teams\\team<0>", true, "nil"},
      {"teams\\team<-1>", true, "nil"},
      // missing and malformed
      {"", false, "nil"},
      {"\\\\", false, "nil"},
      {"nothing\\team", false, "nil"},
      {"teams\\\\team", false, "nil"},
      {"data\\teams\\team", false, "nil"},  // the root is never named
      {"teams\\Team", false, "nil"},        // names are case-sensitive
      {"<1>", false, "nil"},
      {"\xC3\xA9<>", false, "\xC3\xA9<>=short"},  // three characters: too short for an index
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(doc.ByPathIndexed(c.Path, c.Wrap)), c.Expected) << c.Path << " wrap=" << c.Wrap;
  }
}

TEST(XmlPaths, SearchSegmentsMatchAttributesChildTextsAndDottedFields) {
  TXMLUnicode doc;
  BuildTeams(doc);
  const PathCase cases[] = {
      {"teams\\team<id=7>", false, "t1"},
      {"teams\\team<id=7<2>>", false, "t3"},  // t2's attribute id decides, its child id is not asked
      {"teams\\team<id=7<3>>", false, "t4"},
      {"teams\\team<id=7<4>>", true, "nil"},
      {"teams\\team<id=7<>>", false, "t1"},
      {"teams\\team<id=7<0>>", false, "nil"},
      {"teams\\team<id=7<x>>", false, "nil"},
      {"teams\\team<id=7;side=home<2>>", false, "t3"},
      {"teams\\team<side=away;id=2>", false, "t2"},
      {"teams\\team<id=7;;side=away>", false, "t1"},  // conditions stop at the first empty one
      {"teams\\team<side= home>", false, "nil"},       // no blanks are removed
      {"teams\\team<nick=>", false, "t4"},             // a blank text counts as empty
      {"teams\\team<side=away;nick>", false, "t4"},  // a condition without "=" asks for empty
      {"teams\\team<coach.name=Smith>", false, "t1"},
      {"teams\\team<coach.name=Smith<2>>", false, "t3"},
      {"teams\\team<coach.name=Smith<3>>", false, "t4"},  // t4's first coach has no name; the second matches
      {"teams\\team<coach.name=Jones>\\id", false, "id=7"},
      {"teams\\team<coach.name=Nobody>", false, "nil"},
      {"teams\\team<coach.name.first=Smith>", false, "nil"},
      {"teams\\team<id=7>\\coach\\name", false, "name=Smith"},
      {"teams\\team<id=9>\\coach", false, "nil"},
      {"teams\\nothing<id=7>", false, "nil"},
      {"teams\\team<id=7", false, "nil"},  // unbalanced: no condition list
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(doc.ByPathIndexed(c.Path, c.Wrap)), c.Expected) << c.Path;
  }
}

TEST(XmlPaths, PlainPathsTakeNamesLiterally) {
  TXMLUnicode doc;
  BuildTeams(doc);
  TXMLElement* teams = doc.Root()->ByName("teams");
  const PathCase cases[] = {
      {"teams\\team", false, "t1"},
      {"\\teams\\team\\coach\\name\\", false, "name=Smith"},
      {"teams\\team<2>", false, "nil"},
      {"a<1>", false, "a<1>=literal"},
      {"", false, "nil"},
      {"teams\\nothing", false, "nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(doc.ByPath(c.Path)), c.Expected) << c.Path;
  EXPECT_EQ(Describe(doc.ByPath("team\\coach", teams)), "coach=");
}

TEST(XmlPaths, SetPathMovesTheCursorAndLeavesItNilWhenNothingIsFound) {
  TXMLUnicode doc;
  BuildTeams(doc);
  EXPECT_EQ(Describe(doc.SetPath("teams\\team")), "t1");
  EXPECT_EQ(Describe(doc.Current()), "t1");
  EXPECT_EQ(doc.SetPath("teams\\nothing"), nullptr);
  EXPECT_EQ(doc.Current(), nullptr);
  EXPECT_EQ(Describe(doc.SetPathIndexed("teams\\team<MAX>", false)), "t4");
  EXPECT_EQ(Describe(doc.Current()), "t4");
  EXPECT_EQ(doc.SetPathIndexed("teams\\team<9>", false), nullptr);
  EXPECT_EQ(doc.Current(), nullptr);

  TXMLUnicode empty;
  EXPECT_EQ(empty.ByPath("a"), nullptr);
  EXPECT_EQ(empty.ByPathIndexed("a<MAX>", true), nullptr);
  EXPECT_EQ(empty.GetElementCountByPath("a"), 0);
}

TEST(XmlPaths, ElementCountByPathCountsTheSiblingsOfTheNameReached) {
  TXMLUnicode doc;
  BuildTeams(doc);
  const struct {
    const char* Path;
    int Expected;
  } cases[] = {
      {"teams", 1},
      {"teams\\team", 4},
      {"teams\\team<3>", 4},           // the index is ignored: the first team is reached
      {"\\teams\\team<MAX>\\", 4},
      {"teams\\team<id=2>\\coach", 1},  // so is a search: the first team's coach
      {"teams\\team\\coach", 1},
      {"teams\\nothing", 0},
      {"teams<1>", 0},                   // the first segment is a literal name
      {"a<1>", 1},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(doc.GetElementCountByPath(c.Path), c.Expected) << c.Path;
}

TEST(XmlPaths, SearchLookupsWorkOnTheirOwn) {
  TXMLUnicode doc;
  BuildTeams(doc);
  const TXMLElement* teams = doc.Root()->ByName("teams");
  const std::vector<std::string_view> fields{"side", "coach.name"};
  const std::vector<std::string_view> values{"home", "Smith"};
  EXPECT_EQ(Describe(ByNameSearch(teams, "team", fields, values, -1)), "t1");
  EXPECT_EQ(Describe(ByNameSearch(teams, "team", fields, values, 2)), "t3");
  EXPECT_EQ(ByNameSearch(teams, "team", fields, values, 3), nullptr);
  EXPECT_EQ(ByNameSearch(teams, "team", fields, values, 0), nullptr);
  EXPECT_EQ(ByNameSearch(teams, "team", fields, values, -2), nullptr);
  EXPECT_EQ(ByNameSearch(teams, "team", {}, {}, -1), nullptr);  // no fields: no match

  const TXMLElement* t2 = teams->GetElement(1);
  EXPECT_TRUE(MatchesSearchField(t2, "id", "2"));
  EXPECT_FALSE(MatchesSearchField(t2, "id", "7"));  // the attribute decides
  EXPECT_TRUE(MatchesSearchField(t2, "coach.name", "Jones"));
  EXPECT_FALSE(MatchesSearchField(t2->ByName("id"), "id", "7"));  // no children: only attributes
}

TEST(XmlPaths, ManyConditionsAndDeepDottedFieldsStayBounded) {
  TXMLUnicode doc;
  doc.CreateElement("root");
  doc.CreateElement("row");
  std::string conditions;
  for (int i = 0; i < 40; ++i) {
    doc.AddAttrib("f" + std::to_string(i), std::to_string(i));
    conditions += (i ? ";" : "") + ("f" + std::to_string(i)) + "=" + std::to_string(i);
  }
  doc.CloseElement();
  EXPECT_NE(doc.ByPathIndexed("row<" + conditions + ">"), nullptr);
  EXPECT_EQ(doc.ByPathIndexed("row<" + conditions + ";f39=x>"), nullptr);

  // A chain of 20000 elements a, the last holding the text x, asked with a 20000-level field.
  TXMLUnicode deep;
  deep.CreateElement("root");
  deep.CreateElement("row");
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) deep.CreateElement("a");
  deep.GetText().SetValue("x");
  std::string field;
  for (int i = 0; i < kDepth; ++i) field += i ? ".a" : "a";
  EXPECT_NE(deep.ByPathIndexed("row<" + field + "=x>"), nullptr);
  EXPECT_EQ(deep.ByPathIndexed("row<" + field + "=y>"), nullptr);
  EXPECT_EQ(deep.ByPathIndexed("row<" + field + ".a.a=x>"), nullptr);
}

// Readers on several threads may walk one document at once (each keeps its own compiled
// formula), as request threads do under a source's read lock.
TEST(XmlPaths, ConcurrentReadersGetTheirOwnFormulas) {
  TXMLUnicode doc;
  BuildTeams(doc);
  const char* paths[] = {"teams\\team<MAX-1>", "teams\\team<MAX/2>", "teams\\team<MAX-3>", "teams\\team<(MAX+2)/2>"};
  const char* expected[] = {"t3", "t2", "t1", "t3"};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const int k = (t + i) % 4;
        if (Describe(doc.ByPathIndexed(paths[k], false)) != expected[k]) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

namespace {

// The k-th (1-based) child of Parent named Name, walking the list: what every lookup by
// name must agree with.
const TXMLElement* NthByWalk(const TXMLElement* Parent, std::string_view Name, int K) {
  for (int i = 0; i < Parent->Count(); ++i) {
    if (Parent->GetElement(i)->Name() == Name && --K == 0) return Parent->GetElement(i);
  }
  return nullptr;
}

int CountByWalk(const TXMLElement* Parent, std::string_view Name) {
  int n = 0;
  for (int i = 0; i < Parent->Count(); ++i) n += Parent->GetElement(i)->Name() == Name ? 1 : 0;
  return n;
}

}  // namespace

// A long child list is grouped by name on the first lookup; every change to the children
// must show in the next lookup, whichever way it was made.
TEST(XmlPaths, LookupsByNameFollowEveryChangeToALongChildList) {
  struct TCase {
    const char* What;
    void (*Change)(TXMLUnicode& Doc, TXMLElement* List);
  };
  const TCase cases[] = {
      {"rename a child", [](TXMLUnicode&, TXMLElement* l) { l->GetElement(3)->SetName("b"); }},
      {"rename a child to a new name", [](TXMLUnicode&, TXMLElement* l) { l->GetElement(0)->SetName("c"); }},
      {"remove the first child", [](TXMLUnicode&, TXMLElement* l) { l->RemoveElement(l->GetElement(0)); }},
      {"remove a middle child", [](TXMLUnicode&, TXMLElement* l) { l->RemoveElement(l->GetElement(20)); }},
      {"delete a child", [](TXMLUnicode& d, TXMLElement* l) { d.DeleteElement(l->GetElement(7)); }},
      {"append a child", [](TXMLUnicode& d, TXMLElement* l) { d.NewElement(l, "a"); }},
      {"append a child of a new name", [](TXMLUnicode& d, TXMLElement* l) { d.NewElement(l, "c"); }},
      {"move a child elsewhere", [](TXMLUnicode& d, TXMLElement* l) { d.Root()->AddElement(l->GetElement(5)); }},
      {"move a child to the end", [](TXMLUnicode&, TXMLElement* l) { l->AddElement(l->GetElement(2)); }},
      {"merge a copy", [](TXMLUnicode&, TXMLElement* l) { l->Merge(l, false); }},
      {"empty from the front", [](TXMLUnicode& d, TXMLElement* l) {
         while (l->Count() > 3) d.DeleteElement(l->GetElement(0));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXMLUnicode doc;
    doc.CreateElement("data");
    doc.CreateElement("list");
    for (int i = 0; i < 60; ++i) doc.WriteElement(i % 3 == 0 ? "b" : "a", std::to_string(i));
    TXMLElement* list = doc.Current();
    // Lookups first, so the grouping exists before the change.
    ASSERT_EQ(doc.ByPathIndexed("list\\a<40>"), NthByWalk(list, "a", 40));
    ASSERT_EQ(list->GetElementCountByName("b"), 20);
    c.Change(doc, list);
    for (const char* name : {"a", "b", "c", "d"}) {
      SCOPED_TRACE(name);
      const int count = CountByWalk(list, name);
      EXPECT_EQ(list->GetElementCountByName(name), count);
      EXPECT_EQ(list->ByName(name), NthByWalk(list, name, 1));
      for (int k = 1; k <= count + 1; ++k) EXPECT_EQ(list->ByNameIndexed(name, k, false), NthByWalk(list, name, k));
      if (count > 0) {
        EXPECT_EQ(list->ByNameIndexed(name, count + 2, true), NthByWalk(list, name, 2 > count ? 1 : 2));
        EXPECT_EQ(doc.ByPathIndexed(std::string("list\\") + name + "<MAX>"), NthByWalk(list, name, count));
      }
    }
  }
}

// Readers on several threads may be the first to look up a long list at the same moment.
TEST(XmlPaths, ConcurrentFirstLookupsOfALongListAgree) {
  for (int round = 0; round < 20; ++round) {
    TXMLUnicode doc;
    doc.CreateElement("table");
    for (int i = 0; i < 500; ++i) doc.WriteElement("row", std::to_string(i));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) {
          const int k = (t * 131 + i * 7) % 500;
          const TXMLElement* e = doc.ByPathIndexed("row<" + std::to_string(k + 1) + ">");
          if (e == nullptr || e->Text().Value() != std::to_string(k)) ++wrong;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}
