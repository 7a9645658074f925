// Editing, navigating and copying documents.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/xml_document.h"

using namespace quillan::foundation;

namespace {

// <a><b><c/></b><c/></a>
void BuildNested(TXMLUnicode& doc) {
  // CreateElement leaves its element open and moves the cursor into it, while WriteElement adds a
  // finished leaf. The first CloseElement therefore ends b, so "outer" lands directly under a. The
  // second one closes the root and leaves no cursor, which is why SetRoot has to follow.
  doc.CreateElement("a");
  doc.CreateElement("b");
  doc.WriteElement("c", "inner");
  doc.CloseElement();
  doc.WriteElement("c", "outer");
  doc.CloseElement();
  doc.SetRoot();
}

// <t><row id="1">one</row>...<row id="n">...</row></t>
TXMLElement* BuildRows(TXMLUnicode& doc, int n) {
  // t is still open on return, so a caller that goes on writing adds more children to it.
  TXMLElement* t = doc.CreateAndReturnElement("t");
  for (int i = 1; i <= n; ++i) {
    doc.WriteElement("row", std::to_string(i));
  }
  // The id repeats the row's text: child 0 has text "1" and id "1". Tests can identify a row by
  // either.
  for (int i = 0; i < t->Count(); ++i) t->GetElement(i)->AddAttribute("id", std::to_string(i + 1));
  return t;
}

// Every child knows its place and every element is registered exactly once.
void ExpectConsistent(const TXMLUnicode& doc, const TXMLElement* e) {
  // Checks direct children only, not deeper levels. A failing ASSERT returns from this helper but
  // not from the test that called it.
  for (int i = 0; i < e->Count(); ++i) {
    const TXMLElement* c = e->GetElement(i);
    ASSERT_EQ(c->Index(), i);
    ASSERT_EQ(c->Parent(), e);
    ASSERT_EQ(e->IndexOf(c), i);
    ASSERT_TRUE(doc.ElementList().Contains(c));
  }
}

// A chain of `depth` nested elements under the root.
TXMLElement* BuildChain(TXMLUnicode& doc, int depth) {
  // Nothing is closed here, so each new element nests in the one before. The document is left with
  // depth + 1 open elements and the cursor on the deepest. The result is the first "n" under the
  // root, or null when depth is 0.
  doc.CreateElement("root");
  TXMLElement* top = nullptr;
  for (int i = 0; i < depth; ++i) {
    TXMLElement* e = doc.CreateAndReturnElement("n");
    e->AddAttribute("d", "x");
    if (top == nullptr) top = e;
  }
  return top;
}

}  // namespace

TEST(XmlDocument, NewDocumentIsEmptyWithDefaultDeclaration) {
  TXMLUnicode doc;
  // Without a root there is nowhere to go, so each cursor move reports false instead of failing.
  EXPECT_EQ(doc.Root(), nullptr);
  EXPECT_EQ(doc.Current(), nullptr);
  EXPECT_FALSE(doc.SetRoot());
  EXPECT_FALSE(doc.MoveTo("x"));
  EXPECT_FALSE(doc.Next("x"));
  EXPECT_FALSE(doc.Up(1));
  EXPECT_TRUE(doc.WriteDocType());
  EXPECT_FALSE(doc.WriteByteMarker());
  EXPECT_EQ(doc.DocType()->dtType, "xml");
  EXPECT_EQ(doc.DocType()->dtVersion, "1.0");
  EXPECT_EQ(doc.DocType()->dtEncoding, "UTF-8");
  // With no current element the lookups still return an object, and its AsString falls back to the
  // default passed in.
  EXPECT_EQ(doc.GetAttrib("x").AsString("d"), "d");
  EXPECT_EQ(doc.GetText().AsString("d"), "d");
}

TEST(XmlDocument, RecursiveFindIsDepthFirstInDocumentOrder) {
  TXMLUnicode doc;
  BuildNested(doc);
  // The search enters b before it looks at b's next sibling, so "inner" wins. Without recursion
  // only the direct children of a count, which leaves "outer".
  EXPECT_EQ(doc.Root()->Find("c", true)->Text().Value(), "inner");
  EXPECT_EQ(doc.Root()->Find("c", false)->Text().Value(), "outer");
  EXPECT_EQ(doc.Root()->Find("zz", true), nullptr);
  ASSERT_TRUE(doc.MoveTo("c", true));
  EXPECT_EQ(doc.GetText().Value(), "inner");
  // MoveTo left the cursor on the inner c. The lookups below search the children of the current
  // element, so the cursor must be back on a first.
  EXPECT_TRUE(doc.SetRoot());
  EXPECT_TRUE(doc.ElementExists("b"));
  EXPECT_FALSE(doc.ElementExists("c2"));
  EXPECT_EQ(doc.TextByName("c").Value(), "outer");
}

TEST(XmlDocument, NextWalksChildrenOfOneNameAndStopsOnTheLast) {
  TXMLUnicode doc;
  BuildRows(doc, 3);
  // "other" sits between the third and fourth row, so Next has to step over a sibling with a
  // different name.
  doc.WriteElement("other", "x");
  doc.WriteElement("row", "4");
  doc.SetRoot();
  std::vector<std::string> seen;
  ASSERT_TRUE(doc.MoveTo("row"));
  do {
    // MoveTo already stands on the first row, so the text is read before the first call to Next. A
    // plain while loop on Next would miss row 1.
    seen.push_back(doc.GetText().Value());
  } while (doc.Next("row"));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(doc.GetText().Value(), "4");  // the last one stays current
  // From the container, Next goes to the first child of that name.
  doc.SetRoot();
  ASSERT_TRUE(doc.Next("row"));
  EXPECT_EQ(doc.GetText().Value(), "1");
  // The root has no siblings.
  doc.SetRoot();
  EXPECT_FALSE(doc.Next("t"));
  EXPECT_EQ(doc.Current(), doc.Root());
}

TEST(XmlDocument, UpStopsAtTheTopAndCursorRules) {
  TXMLUnicode doc;
  BuildNested(doc);
  ASSERT_TRUE(doc.MoveTo("c", true));
  // The inner c is two levels below the root. Asking for five levels stops at the root and still
  // returns true because the cursor moved; from the root itself Up returns false.
  EXPECT_TRUE(doc.Up(5));
  EXPECT_EQ(doc.Current(), doc.Root());
  EXPECT_FALSE(doc.Up(1));
  // Passing null here means the root, not "no cursor".
  doc.SetCurrentElement(nullptr);
  EXPECT_EQ(doc.Current(), doc.Root());

  // SetCurrentElement on an empty document makes the element the root.
  TXMLUnicode other;
  TXMLElement loose(nullptr, nullptr, "x");
  other.SetCurrentElement(&loose);
  EXPECT_EQ(other.Root(), &loose);
  // SetCurrent(nullptr) really clears the cursor, unlike SetCurrentElement(nullptr), which then
  // brings it back to the root.
  other.SetCurrent(nullptr);
  other.SetCurrentElement(nullptr);
  EXPECT_EQ(other.Current(), &loose);
}

TEST(XmlDocument, FailedLookupsCannotBeWrittenThrough) {
  TXMLUnicode doc;
  doc.CreateElement("r");
  doc.GetAttrib("missing").Update("poisoned");
  doc.GetAttrib("missing").SetValue("poisoned");
  doc.Root()->Attrib("missing").Update(5);
  doc.TextByName("none").Update("poisoned");
  doc.TextByName("none").Add("more");
  StandInAttrib().SetName("name");
  doc.GetAttrib("missing").SetElementType(etArray);
  EXPECT_TRUE(doc.GetAttrib("other").IsStandIn());
  EXPECT_EQ(doc.GetAttrib("other").Value(), "");
  EXPECT_EQ(doc.GetAttrib("other").Name(), "");
  EXPECT_EQ(doc.GetAttrib("other").ElementType(), etString);
  EXPECT_EQ(doc.GetAttrib("other").AsInteger(-1), -1);
  EXPECT_EQ(doc.TextByName("other").AsString("d"), "d");
  EXPECT_FALSE(doc.AttribExists("missing"));
  // A different document sees the same clean stand-in.
  TXMLUnicode second;
  EXPECT_EQ(second.GetText().Value(), "");
  // Real attributes and texts stay writable.
  doc.Root()->AddOrUpdateAttribute("a", "1");
  // The second call finds "a" and overwrites it: the count stays 1 and the value becomes "2".
  doc.Root()->AddOrUpdateAttribute("a", "2");
  EXPECT_EQ(doc.Root()->AttributeCount(), 1);
  EXPECT_EQ(doc.GetAttrib("a").Value(), "2");
}

TEST(XmlDocument, AttributesKeepOrderDuplicatesAndSort) {
  TXMLUnicode doc;
  TXMLElement* r = doc.CreateAndReturnElement("r");
  EXPECT_EQ(r->AttributeCount(), 0);
  doc.AddAttrib("b", "1");
  // Names are case sensitive, so "B" is a separate attribute. AddAttrib does not look for
  // duplicates either: both "b" entries are kept, and a lookup returns the one added first.
  doc.AddAttrib("B", "2");
  doc.AddAttrib("a", "3");
  doc.AddAttrib("b", "4");
  EXPECT_EQ(r->Attrib("b").Value(), "1");
  // Kept for its address only and not dereferenced after the deletion. The second "b" existed
  // before the first was removed, so it cannot have taken over that address.
  TXMLAttribute* first = r->Attributes().Find("b");
  r->DeleteAttributeByName("b");
  EXPECT_EQ(r->Attrib("b").Value(), "4");
  EXPECT_NE(r->Attributes().Find("b"), first);
  r->AddAttribute("A", "5");
  // Before sorting, the order is B, a, b, A. The result aAbB groups letters regardless of case and
  // puts the lower case one first. B was added before the remaining b, so this is not just the
  // insertion order kept.
  r->Attributes().Sort();
  std::string order;
  for (int i = 0; i < r->AttributeCount(); ++i) order += r->Attributes().GetValue(i)->Name();
  EXPECT_EQ(order, "aAbB");
  // An index past the end gives null, not an error.
  EXPECT_EQ(r->Attributes().GetValue(99), nullptr);
}

TEST(XmlDocument, BuilderWritesFixedTextsAndElementTypes) {
  TXMLUnicode doc;
  doc.CreateElement("r");
  doc.AddAttribHex("h1", 255);
  // A negative int is written as its 32-bit two's complement pattern, so -1 becomes FFFFFFFF.
  doc.AddAttribHex("h2", -1);
  // Colours are written lowest byte first: 0x563412 has the bytes 12, 34 and 56 from the low end,
  // giving "123456".
  doc.AddAttribColor("col", 0x563412);
  // The third argument fixes the number of decimals, giving "1.500"; without it the value is
  // written as "1.5".
  doc.AddAttrib("f", 1.5, 3);
  doc.AddAttrib("g", 1.5);
  doc.AddAttrib("b", true);
  // Too large for 32 bits, so a narrowing conversion on the way to the text would change the
  // value.
  doc.AddAttrib("i", std::int64_t{-9000000000});
  doc.AddAttrib("s", "text");
  doc.WriteHex("x0", std::uint32_t{0});
  // Pads to four digits, so 10 becomes "000A". The leaf is typed as a number, whereas the one from
  // WriteHex is typed as a string.
  doc.WriteElementHex("x4", 10, 4);
  TDateTime when;
  // The arguments run year, month, day, but the text is day first: 5 March 2024 is written as
  // "05-03-2024".
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 9, 7, 3, 0, when));
  doc.WriteDateTime("when", when);
  doc.WriteElement("n", 42);
  doc.WriteElement("flag", false);
  doc.WriteElement("w", std::uint16_t{7});
  doc.WriteElement("s", "plain");
  // The input holds the single byte E9 for the accented letter; the stored text is UTF-8, where
  // the same letter takes the two bytes C3 A9.
  doc.WriteElementAnsi("ansi", "caf\xE9");
  doc.WriteElementBase64("b64", "hello");
  doc.WriteCDATAElement("a<b");
  TXMLElement* arr = doc.CreateArray("list");
  doc.CloseArray();
  doc.CloseElement();
  EXPECT_EQ(doc.Current(), nullptr);  // closing the root leaves no cursor
  doc.CloseElement();                 // nothing open: no change
  EXPECT_EQ(doc.ElementsOpen(), 0);
  doc.SetRoot();

  const std::pair<const char*, const char*> attrs[] = {{"h1", "FF"}, {"h2", "FFFFFFFF"}, {"col", "123456"}, {"f", "1.500"},
                                                       {"g", "1.5"}, {"b", "1"}, {"i", "-9000000000"}, {"s", "text"}};
  for (const auto& [name, value] : attrs) EXPECT_EQ(doc.GetAttrib(name).Value(), value) << name;
  const std::tuple<const char*, const char*, TElementType> leaves[] = {
      {"x0", "0", etString}, {"x4", "000A", etNumber}, {"when", "05-03-2024 09:07:03", etString},
      {"n", "42", etNumber}, {"flag", "0", etBoolean}, {"w", "7", etNumber}, {"s", "plain", etString},
      {"ansi", "caf\xC3\xA9", etString}, {"b64", "aGVsbG8=", etString}, {"#CDATA", "a<b", etString}};
  for (const auto& [name, text, type] : leaves) {
    const TXMLElement* e = doc.Root()->Find(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->Text().Value(), text) << name;
    EXPECT_EQ(e->ElementType(), type) << name;
  }
  EXPECT_TRUE(doc.Root()->Find("#CDATA")->IsCDATA());
  EXPECT_EQ(arr->ElementType(), etArray);
  // The root plus its eleven children: the ten leaves in the table and the array element.
  EXPECT_EQ(doc.ElementCount(), 1 + 11);
}

TEST(XmlDocument, DeleteElementFreesTheSubtreeAndMovesTheCursor) {
  TXMLUnicode doc;
  BuildNested(doc);
  TXMLElement* b = doc.Root()->Find("b");
  const int before = doc.ElementCount();
  doc.DeleteElement(doc.Root());  // the root only goes with Clear
  doc.DeleteElement(nullptr);
  EXPECT_EQ(doc.ElementCount(), before);

  ASSERT_TRUE(doc.MoveTo("c", true));  // inside b
  // The cursor is on a node that is about to be freed, so the deletion must move it to b's parent.
  // Two elements go, b and its c, and the outer c shifts from index 1 to 0.
  doc.DeleteElement(b);
  EXPECT_EQ(doc.Current(), doc.Root());
  EXPECT_EQ(doc.ElementCount(), before - 2);
  EXPECT_EQ(doc.Root()->Count(), 1);
  EXPECT_EQ(doc.Root()->GetElement(0)->Index(), 0);
  EXPECT_EQ(doc.Root()->Find("c", true)->Text().Value(), "outer");

  // Elements hung in by hand and document elements under a standalone element are
  // detached, never freed by the wrong owner.
  TXMLElement* handMade = new TXMLElement(nullptr, nullptr, "hand");
  // Created by the document but not placed under any parent. The document still owns it, so
  // deleting the standalone parent may only clear the Parent link.
  TXMLElement* hangsOff = doc.NewElement(nullptr, "doc-owned");
  auto* standalone = new TXMLElement(nullptr, nullptr, "standalone");
  standalone->AddElement(hangsOff);
  delete standalone;
  EXPECT_EQ(hangsOff->Parent(), nullptr);
  TXMLElement* sub = doc.NewElement(doc.Root(), "sub");
  // The reverse case: a test-owned element under a document element. Deleting sub detaches it, and
  // the test has to free it itself.
  sub->AddElement(handMade);
  doc.DeleteElement(sub);
  EXPECT_EQ(handMade->Parent(), nullptr);
  delete handMade;

  // An element of another document is left alone.
  TXMLUnicode other;
  BuildNested(other);
  doc.DeleteElement(other.Root()->GetElement(0));
  EXPECT_EQ(other.Root()->Count(), 2);
}

// Freed elements, attributes and lists are reused by later ones without touching what is
// still in the tree; long lists, long texts and standalone elements hung into the tree
// are freed with their owner (the sanitizer builds catch a slip here).
TEST(XmlDocument, StorageIsReusedWithoutDisturbingTheTree) {
  TXMLUnicode doc;
  const std::string longText(100, 'x');
  TXMLElement* t = doc.CreateAndReturnElement("t");
  // Child i gets i % 7 + 1 attributes and i % 5 leaves, so child 13 has seven attributes and three
  // leaves. The mix of sizes varies what is freed and reused, and the checks on big below rely on
  // the same formulas.
  auto fill = [&](TXMLElement* parent, int n, const std::string& tag) {
    for (int i = 0; i < n; ++i) {
      TXMLElement* e = doc.NewElement(parent, tag);
      e->Text().SetValue(tag + std::to_string(i) + longText);
      for (int k = 0; k <= i % 7; ++k) e->AddAttribute("a" + std::to_string(k), longText + std::to_string(k));
      for (int k = 0; k < i % 5; ++k) doc.NewElement(e, "leaf")->AddAttribute("n", std::to_string(k));
    }
  };
  fill(t, 300, "keep");
  TXMLElement* big = doc.NewElement(t, "big");
  fill(big, 3000, "many");  // a child list longer than the pool serves
  for (int round = 0; round < 3; ++round) {
    // Runs from the back, so a deletion only shifts positions that were already visited. Each
    // round starts with 301 children and removes odd positions. big moves from 300 to 150 to 75,
    // so in the third round the comparison with big is what keeps it.
    for (int i = t->Count() - 2; i >= 0; i -= 2) {
      if (t->GetElement(i) != big) doc.DeleteElement(t->GetElement(i));
    }
    TXMLElement* e = t->GetElement(0);
    while (e->AttributeCount() > 1) e->DeleteAttribute(e->Attributes().GetValue(0));
    fill(t, 150, "new" + std::to_string(round));
  }
  ExpectConsistent(doc, t);
  ASSERT_EQ(big->Count(), 3000);
  // big was filled before all the deletions and refills, so a block handed out twice would show
  // here as a changed text, attribute or child count.
  for (int i = 0; i < big->Count(); ++i) {
    const TXMLElement* e = big->GetElement(i);
    ASSERT_EQ(e->Text().Value(), "many" + std::to_string(i) + longText);
    ASSERT_EQ(e->AttributeCount(), i % 7 + 1);
    ASSERT_EQ(e->Attributes().GetValue(e->AttributeCount() - 1)->Value(), longText + std::to_string(i % 7));
    ASSERT_EQ(e->Count(), i % 5);
  }
  // A standalone element with its own children, hung into the tree, outlives the document.
  auto* hand = new TXMLElement(nullptr, nullptr, "hand");
  // Passing hand as the parent attaches the new element to it, so the pointer need not be kept:
  // deleting hand frees the child too.
  new TXMLElement(nullptr, hand, "child");
  hand->AddAttribute("k", longText);
  big->AddElement(hand);
  // Clear frees big but only detaches hand, which belongs to the test and still has its child.
  doc.Clear();
  EXPECT_EQ(doc.ElementCount(), 0);
  EXPECT_EQ(hand->Count(), 1);
  delete hand;
  // The cleared document builds again.
  fill(doc.CreateAndReturnElement("again"), 50, "x");
  EXPECT_EQ(doc.Root()->Count(), 50);
  // 49 % 7 is 0, so the last child has the single attribute a0.
  EXPECT_EQ(doc.Root()->GetElement(49)->Attrib("a0").Value(), longText + "0");
}

// Freeing a document skips the attributes of an element whose names and values all fit
// their strings; every way a short attribute can grow long must still be freed (the leak
// check of the sanitizer build catches one that is not).
TEST(XmlDocument, AttributesGrownLongAfterwardsAreFreed) {
  const std::string longText(100, 'x');
  TXMLUnicode doc;
  // Starts with both cases from the parser: a and c are short, while b is long and contains an
  // entity that must be decoded.
  doc.LoadFromString("<r a=\"1\" b=\"&amp;" + longText + "\"><e c=\"2\"/></r>");
  ASSERT_NE(doc.Root(), nullptr) << doc.LastError();
  EXPECT_EQ(doc.Root()->Attrib("b").Value(), "&" + longText);
  TXMLElement* e = doc.Root()->GetElement(0);
  // From here short attributes grow by each route in turn: a new value, a new name and an update
  // from a string view.
  e->Attrib("c").SetValue(longText);
  TXMLElement* f = doc.NewElement(doc.Root(), "f");
  f->AddAttribute("d", "1")->SetName(longText);
  f->AddAttribute("e", "2")->Update(std::string_view(longText));
  TXMLElement* g = doc.NewElement(doc.Root(), "g");
  // The stored text is 18 characters with its blanks; the conversion ignores them and reads the
  // fourteen sevens, a number beyond the 32-bit range.
  g->AddAttribute("t", "  " + std::string(14, '7') + "  ");
  EXPECT_EQ(g->Attrib("t").AsInt64(), 77777777777777);
  EXPECT_EQ(e->Attrib("c").Value(), longText);
  EXPECT_EQ(f->Attributes().GetValue(0)->Name(), longText);
  doc.Clear();
  EXPECT_EQ(doc.Root(), nullptr);
}

// Large documents share released storage between threads; each must still see only its own.
TEST(XmlDocument, LargeDocumentsOnManyThreadsKeepTheirOwnNodes) {
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, so no lock is needed, and the slots are read after
  // all threads have been joined.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 3; ++round) {
        // Destroyed at the end of every round, so its storage is released while other threads are
        // still building theirs.
        TXMLUnicode doc;
        TXMLElement* root = BuildRows(doc, 20000);
        // Names both thread and round, for example "2/1", so a node shared with another thread or
        // left from an earlier round is noticed.
        const std::string tag = std::to_string(t) + "/" + std::to_string(round);
        for (int i = 0; i < root->Count(); ++i) root->GetElement(i)->AddAttribute("tag", tag);
        for (int i = 0; i < root->Count(); ++i) {
          const TXMLElement* e = root->GetElement(i);
          if (e->Attrib("tag").Value() != tag || e->Attrib("id").AsInteger() != i + 1) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(XmlDocument, BookmarksNeverDangle) {
  TXMLUnicode doc;
  BuildNested(doc);
  TXMLElement* b = doc.Root()->Find("b");
  doc.PopBookMark();  // empty stack: nothing happens
  EXPECT_EQ(doc.Current(), doc.Root());

  doc.SetCurrentElement(b->GetElement(0));
  doc.PushBookMark();  // on b/c
  doc.SetCurrentElement(b);
  doc.PushBookMark();  // on b
  doc.SetRoot();
  doc.PushBookMark();  // on the root
  // Two bookmarks point into the deleted subtree, at b and at its child. Both are redirected to a,
  // and none is removed, so the count stays 3.
  doc.DeleteElement(b);
  ASSERT_EQ(doc.BookMarkCount(), 3);
  doc.PopBookMark();
  EXPECT_EQ(doc.Current(), doc.Root());
  doc.PopBookMark();
  EXPECT_EQ(doc.Current(), doc.Root());  // was b: now b's parent
  // The stack now holds this bookmark and the redirected one from b/c. Clear empties what they
  // point at but leaves them on the stack, so two pops are needed to reach zero.
  doc.PushBookMark();
  doc.Clear();
  doc.PopBookMark();
  EXPECT_EQ(doc.Current(), nullptr);  // cleared: points at nothing
  doc.PopBookMark();
  EXPECT_EQ(doc.Current(), nullptr);
  EXPECT_EQ(doc.BookMarkCount(), 0);
}

TEST(XmlDocument, ChildIndexesStayRightWhateverIsRemoved) {
  // Removal orders: from the front, from the back, from the middle, and interleaved.
  const std::vector<std::vector<int>> orders = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {5, 4, 5, 0, 3, 1}, {0, 8, 3, 0, 0, 4, 1}};
  for (const auto& order : orders) {
    TXMLUnicode doc;
    TXMLElement* t = BuildRows(doc, 10);
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) expected.push_back(std::to_string(i));
    // Each position refers to the list as already shortened. In the third order, 5, 4, 5, 0, 3, 1
    // removes rows 6, 5, 8, 1, 7 and 3, leaving 2, 4, 9 and 10.
    for (int pos : order) {
      doc.DeleteElement(t->GetElement(pos));
      expected.erase(expected.begin() + pos);
      ExpectConsistent(doc, t);
      std::vector<std::string> texts;
      for (int i = 0; i < t->Count(); ++i) texts.push_back(t->GetElement(i)->Text().Value());
      ASSERT_EQ(texts, expected);
    }
    EXPECT_EQ(doc.ElementCount(), 1 + static_cast<int>(expected.size()));
  }
}

// The lookups by name answer from an index on long child lists; they must answer what a
// walk of the children does, for names that share their ends and length, for names added
// after the index was built (it grows), and after a rename (it is dropped).
TEST(XmlDocument, ChildIndexAnswersAsAWalkDoes) {
  std::vector<std::string> names = {"a", "ab", "abc", "abcd", "row", "c0", "c00", "longer_name_1"};
  // Forty names of equal length with the same start and end; only the digits in the middle tell
  // them apart, so comparing ends and length is not enough.
  for (int i = 0; i < 40; ++i) names.push_back("team_home_" + std::to_string(100 + i) + "_player_name");
  names.push_back(std::string(17, 'x'));
  names.push_back(std::string(16, 'x'));
  TXMLUnicode doc;
  TXMLElement* root = doc.NewElement(nullptr, "root");
  // The reference answer, found without any index. Positions count from 1 and only matching names
  // use them up; running out of matches gives null.
  const auto walkIndexed = [root](std::string_view name, int index) -> TXMLElement* {
    for (int i = 0; i < root->Count(); ++i)
      if (root->GetElement(i)->Name() == name && --index == 0) return root->GetElement(i);
    return nullptr;
  };
  const auto check = [&](const std::string& when) {
    std::vector<std::string> asked = names;
    // Names that no child has, mostly near misses: one differs in its last letter, one only in its
    // digits, one only in its length.
    asked.insert(asked.end(), {"", "b", "team_home_100_player_namf", "team_home_999_player_name", std::string(18, 'x')});
    for (const std::string& name : asked) {
      int count = 0;
      for (int i = 0; i < root->Count(); ++i) count += root->GetElement(i)->Name() == name ? 1 : 0;
      ASSERT_EQ(root->GetElementCountByName(name), count) << when << " " << name;
      ASSERT_EQ(root->ByName(name), walkIndexed(name, 1)) << when << " " << name;
      // k goes one past the last match, where the answer must be null. With true as the last
      // argument the same request falls back to the first match.
      for (int k = 1; k <= count + 1; ++k) ASSERT_EQ(root->ByNameIndexed(name, k, false), walkIndexed(name, k));
      if (count > 0) EXPECT_EQ(root->ByNameIndexed(name, count + 1, true), walkIndexed(name, 1)) << name;
    }
  };
  for (const std::string& name : names) doc.NewElement(root, name);
  check("built");
  // Appended after the index exists: new names make it grow, known ones join their list.
  for (int round = 0; round < 3; ++round)
    for (const std::string& name : names) doc.NewElement(root, name + (round == 0 ? "_new" : ""));
  // The size is saved because the loop appends to the vector it reads. By now each original name
  // has three children and each "_new" name has one.
  const std::size_t first = names.size();
  for (std::size_t i = 0; i < first; ++i) names.push_back(names[i] + "_new");
  check("appended");
  // Child 3 is the first "abcd". Its count must drop from three to two, and "renamed" must be
  // found although no child had that name when the index was built.
  root->GetElement(3)->SetName("renamed");
  names.push_back("renamed");
  check("renamed");
}

TEST(XmlDocument, MovingAnElementKeepsOneParentAndNoLoops) {
  TXMLUnicode doc;
  BuildNested(doc);  // <a><b><c/></b><c/></a>
  TXMLElement* a = doc.Root();
  TXMLElement* b = a->GetElement(0);
  TXMLElement* outer = a->GetElement(1);
  b->AddElement(outer);  // moves: a keeps only b
  ASSERT_EQ(a->Count(), 1);
  ASSERT_EQ(b->Count(), 2);
  EXPECT_EQ(outer->Parent(), b);
  EXPECT_EQ(outer->Index(), 1);
  // Accepting this would make a its own descendant, and the recursive Find at the end would never
  // finish.
  b->GetElement(0)->AddElement(a);  // a is an ancestor: refused
  b->AddElement(b);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(b->Count(), 2);
  ExpectConsistent(doc, a);
  ExpectConsistent(doc, b);
  EXPECT_EQ(a->Find("zz", true), nullptr);  // terminates
}

TEST(XmlDocument, EmptyingAHugeParentFromTheFrontStaysLinear) {
  TXMLUnicode doc;
  TXMLElement* t = BuildRows(doc, 200000);
  // If each removal shifted the remaining pointers, this loop would move about 19 billion of them.
  // No time is measured; a quadratic version would show as a test that hardly ends.
  for (int i = 0; i < 150000; ++i) doc.DeleteElement(t->GetElement(0));
  ExpectConsistent(doc, t);
  EXPECT_EQ(t->Count(), 50000);
  // Rows 1 to 150000 are gone, so the first survivor is 150001 and Next leads to 150002.
  EXPECT_EQ(t->GetElement(0)->Attrib("id").AsInteger(), 150001);
  ASSERT_TRUE(doc.MoveTo("row"));
  EXPECT_TRUE(doc.Next("row"));
  EXPECT_EQ(doc.GetText().AsInteger(), 150002);
  EXPECT_EQ(doc.ElementCount(), 50001);
}

TEST(XmlDocument, ElementListGrowsBy500ThenByHalf) {
  TXMLUnicode doc;
  doc.CreateElement("r");
  std::vector<std::size_t> capacities;
  for (int i = 0; i < 3000; ++i) {
    doc.WriteElement("e", "");
    // Records a capacity only when it changes. After three steps of 500 it grows by half: 1500 to
    // 2250 to 3375, which is enough for the 3001 elements.
    if (capacities.empty() || capacities.back() != doc.ElementList().Capacity())
      capacities.push_back(doc.ElementList().Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::size_t>{500, 1000, 1500, 2250, 3375}));
}

TEST(XmlDocument, MergeCopiesChildrenAndOptionallyAttributes) {
  TXMLUnicode src;
  src.CreateElement("s");
  src.AddAttrib("top", "1");
  // CreateElement with a text still leaves a open, so x is set on a and b becomes its child.
  // Closing a then makes c its sibling.
  src.CreateElement("a", "ta");
  src.AddAttrib("x", "1");
  src.WriteElement("b", "tb");
  src.Root()->GetElement(0)->GetElement(0)->AddAttribute("y", "2");
  src.CloseElement();
  src.WriteElement("c", "tc");

  TXMLUnicode doc;
  TXMLElement* t = doc.CreateAndReturnElement("t");
  doc.AddAttrib("top", "0");
  // Copies the children of s, not s itself. With false, attributes are dropped at every level, so
  // t keeps only its own "top".
  t->Merge(src.Root(), false);
  ASSERT_EQ(t->Count(), 2);
  EXPECT_EQ(t->AttributeCount(), 1);
  EXPECT_EQ(t->GetElement(0)->Name(), "a");
  EXPECT_EQ(t->GetElement(0)->Text().Value(), "ta");
  EXPECT_EQ(t->GetElement(0)->AttributeCount(), 0);
  EXPECT_EQ(t->GetElement(0)->GetElement(0)->Text().Value(), "tb");
  EXPECT_EQ(t->GetElement(0)->GetElement(0)->AttributeCount(), 0);
  EXPECT_EQ(t->GetElement(1)->Text().Value(), "tc");
  EXPECT_EQ(doc.ElementCount(), 4);

  // Merging appends without matching names: the second copy of a lands at index 2, and three more
  // elements bring the count from 4 to 7.
  t->Merge(src.Root(), true);
  EXPECT_EQ(t->AttributeCount(), 2);  // "top" again: no duplicate check
  EXPECT_EQ(t->Attrib("top").Value(), "0");
  EXPECT_EQ(t->GetElement(2)->Attrib("x").Value(), "1");
  EXPECT_EQ(t->GetElement(2)->GetElement(0)->Attrib("y").Value(), "2");
  EXPECT_EQ(doc.ElementCount(), 7);
  ExpectConsistent(doc, t);
  t->Merge(nullptr, true);
  EXPECT_EQ(doc.ElementCount(), 7);
}

TEST(XmlDocument, MergingAnElementIntoItselfCopiesOnce) {
  TXMLUnicode doc;
  TXMLElement* t = BuildRows(doc, 3);
  // Only the three children present at the start may be copied; following the list as it grows
  // would never end.
  t->Merge(t, true);
  EXPECT_EQ(t->Count(), 6);
  EXPECT_EQ(doc.ElementCount(), 7);
  EXPECT_EQ(t->GetElement(5)->Attrib("id").Value(), "3");
  // Merging a parent into its own child.
  TXMLElement* row = t->GetElement(0);
  // t has six rows by now, and row is one of them. Six copies bring the total from 7 to 13, so the
  // copy of row does not contain the children being added to it.
  row->Merge(t, false);
  EXPECT_EQ(row->Count(), 6);
  EXPECT_EQ(doc.ElementCount(), 13);
}

TEST(XmlDocument, AssignCopiesTreeAndResetsTypesAndDeclaration) {
  TXMLUnicode src;
  src.CreateElement("r");
  src.AddAttrib("a", "1");
  src.WriteElement("n", 5);
  src.WriteCDATAElement("x&y");
  src.CreateElement("sub", "text");
  src.AddAttrib("b", "2");
  // Set to something other than the default, so the check below can tell a reset declaration from
  // a copied one.
  src.DocType()->dtEncoding = "UTF-16";

  TXMLUnicode doc;
  doc.CreateElement("old");
  doc.Assign(&src);
  ASSERT_NE(doc.Root(), nullptr);
  EXPECT_EQ(doc.Current(), doc.Root());
  EXPECT_EQ(doc.Root()->Name(), "r");
  EXPECT_EQ(doc.GetAttrib("a").Value(), "1");
  // The source leaf was typed as a number. The copy keeps the text "5" but returns to the string
  // type, while the CDATA mark below survives.
  EXPECT_EQ(doc.Root()->GetElement(0)->ElementType(), etString);
  EXPECT_EQ(doc.Root()->GetElement(0)->Text().Value(), "5");
  EXPECT_TRUE(doc.Root()->GetElement(1)->IsCDATA());
  EXPECT_EQ(doc.Root()->GetElement(1)->Text().Value(), "x&y");
  EXPECT_EQ(doc.Root()->GetElement(2)->Attrib("b").Value(), "2");
  EXPECT_EQ(doc.DocType()->dtEncoding, "UTF-8");
  EXPECT_EQ(doc.ElementCount(), 4);
  EXPECT_EQ(src.ElementCount(), 4);

  doc.Assign(&doc);  // self-assignment keeps the document
  EXPECT_EQ(doc.ElementCount(), 4);
  doc.Assign(nullptr);
  EXPECT_EQ(doc.Root(), nullptr);
}

TEST(XmlDocument, VeryDeepDocumentsNeedNoRecursion) {
  // Deep enough that a walk using one call per level would be likely to exhaust a thread's usual
  // stack.
  constexpr int kDepth = 300000;
  TXMLUnicode doc;
  TXMLElement* top = BuildChain(doc, kDepth);
  EXPECT_EQ(doc.ElementsOpen(), kDepth + 1);
  EXPECT_EQ(doc.Root()->Find("none", true), nullptr);

  TXMLUnicode copy;
  copy.Assign(&doc);
  EXPECT_EQ(copy.ElementCount(), kDepth + 1);

  TXMLUnicode merged;
  merged.CreateElement("m");
  merged.Root()->Merge(doc.Root(), true);
  // The source root is not copied, but m takes its place in the count, so the total is again
  // kDepth + 1.
  EXPECT_EQ(merged.ElementCount(), kDepth + 1);

  doc.SetCurrentElement(doc.Current());  // cursor deep down
  doc.PushBookMark();
  // Both cursor and bookmark are on the deepest element, so both must climb out of the whole
  // deleted chain to reach the root.
  doc.DeleteElement(top);
  EXPECT_EQ(doc.ElementCount(), 1);
  EXPECT_EQ(doc.Current(), doc.Root());
  doc.PopBookMark();
  EXPECT_EQ(doc.Current(), doc.Root());

  // A standalone tree outside any document frees its own children.
  auto* loose = new TXMLElement(nullptr, nullptr, "loose");
  TXMLElement* e = loose;
  // Each element becomes the parent of the next, so the single delete has to free 300000 levels
  // with no document to help.
  for (int i = 0; i < kDepth; ++i) e = new TXMLElement(nullptr, e, "n");
  delete loose;
}
