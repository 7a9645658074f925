// Texts and attribute values a document reads: kept in the document's storage and made
// into strings only when asked, by any number of readers at once, and changed, copied and
// freed like any other. Names of elements and attributes: one string per name for all
// documents and threads, taken from the previous sibling, cousin or member where it matches, and
// owned by the node where a name is too long or too many names are shared already.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/xml_document.h"

using namespace quillan::foundation;

namespace {

// <t><r v="value i with more than fifteen characters">text i ...</r>...</t>
std::string Rows(int Count) {
  std::string xml = "<t>";
  for (int i = 0; i < Count; ++i) {
    const std::string n = std::to_string(i);
    xml += "<r v=\"value " + n + " &amp; more than fifteen\">text " + n + " &lt;long enough to leave the string&gt;</r>";
  }
  return xml + "</t>";
}

std::string Saved(TXMLUnicode& doc) {
  doc.SetWriteDocType(false);
  std::string out;
  doc.SaveToString(out, false);
  return out;
}

}  // namespace

TEST(XmlReadTexts, ReadersMakingTheSameStringsAtOnceAllGetThem) {
  // Every reader asks for every string in its own order, all of them never asked for
  // before: each must see the one string its node keeps, whole.
  constexpr int kRows = 400;
  constexpr int kReaders = 8;
  for (int round = 0; round < 5; ++round) {
    TXMLUnicode doc;
    doc.LoadFromString(Rows(kRows));
    const TXMLElement* t = doc.Root();
    ASSERT_EQ(t->Count(), kRows);
    std::atomic<int> ready{0};
    std::vector<std::vector<const std::string*>> seen(kReaders);
    std::vector<int> wrong(kReaders, 0);
    std::vector<std::thread> readers;
    for (int k = 0; k < kReaders; ++k) {
      readers.emplace_back([&, k] {
        ready.fetch_add(1);
        while (ready.load() < kReaders) std::this_thread::yield();
        for (int j = 0; j < kRows; ++j) {
          const int i = (k % 2 == 0) ? j : kRows - 1 - j;
          const TXMLElement* r = t->GetElement(i);
          const std::string n = std::to_string(i);
          const std::string& text = r->Text().Value();
          const std::string& value = r->Attrib("v").Value();
          if (text != "text " + n + " <long enough to leave the string>") ++wrong[k];
          if (value != "value " + n + " & more than fifteen") ++wrong[k];
          seen[k].push_back(&text);
          seen[k].push_back(&value);
        }
      });
    }
    for (std::thread& th : readers) th.join();
    EXPECT_EQ(wrong, std::vector<int>(kReaders, 0));
    // One string per node, whoever made it.
    for (int k = 1; k < kReaders; ++k) {
      std::vector<const std::string*> mine = seen[k];
      if (k % 2 == 1) {
        for (std::size_t j = 0; j < mine.size(); j += 2) std::swap(mine[j], mine[j + 1]);
        std::reverse(mine.begin(), mine.end());
      }
      EXPECT_EQ(mine, seen[0]) << "reader " << k;
    }
  }
}

TEST(XmlReadTexts, ChangesAfterReadingReplaceTheReadCharacters) {
  TXMLUnicode doc;
  doc.LoadFromString("<a x=\" 42 \" y=\"plain\"> 17 <b>bee</b> tail</a>");
  TXMLElement* a = doc.Root();
  TXMLElement* b = a->Find("b");
  // A string handed out stays the node's string through later changes.
  const std::string& held = b->Text().Value();
  b->Text().SetValue("a value longer than any short string");
  EXPECT_EQ(held, "a value longer than any short string");
  b->Text().Add(" and more");
  EXPECT_EQ(held, "a value longer than any short string and more");
  EXPECT_EQ(b->Text().View(), held);
  // Trimming getters store back.
  EXPECT_EQ(a->Attrib("x").AsInt64(), 42);
  EXPECT_EQ(a->Attrib("x").Value(), "42");
  EXPECT_EQ(a->Text().AsInteger(), 0);  // " 17  tail" does not read
  EXPECT_EQ(a->Text().Value(), "17  tail");
  a->Attrib("y").Update(std::int32_t{5});
  EXPECT_EQ(a->Attrib("y").Value(), "5");
  EXPECT_STREQ(a->Attrib("y").AsString().c_str(), "5");
  b->Text().SetValue("");
  EXPECT_EQ(b->Text().AsPChar(), nullptr);
  EXPECT_STREQ(a->Attrib("x").Value().c_str(), "42");
  EXPECT_EQ(Saved(doc), "<a x=\"42\" y=\"5\"><b/>17  tail</a>");
  // A text read later in pieces keeps growing the string a caller holds.
  TXMLUnicode pieces;
  pieces.LoadFromString("<p>one ");
  const std::string& grown = pieces.Root()->Text().Value();
  pieces.LoadFromString("two <c/> three</p>");
  EXPECT_EQ(grown, "one two  three");
}

TEST(XmlReadTexts, TextsAroundChildrenGrowInPlaceOrMoveOnce) {
  // A list's line breaks and a row's text around its children both grow piece by piece,
  // interleaved; whatever moves must still read whole.
  std::string xml = "<list>\r\n";
  std::string listText = "\r\n";
  for (int i = 0; i < 3000; ++i) {
    xml += "\t<row>a" + std::to_string(i) + "<x>1</x>b&amp;<y/>c</row>\r\n";
    listText += "\t\r\n";
  }
  xml += "</list>";
  TXMLUnicode doc;
  doc.LoadFromString(xml);
  ASSERT_EQ(doc.Root()->Count(), 3000);
  EXPECT_EQ(doc.Root()->Text().View(), listText);
  for (int i = 0; i < 3000; i += 499) EXPECT_EQ(doc.Root()->GetElement(i)->Text().Value(), "a" + std::to_string(i) + "b&c");
}

TEST(XmlReadTexts, ATextThatOutgrowsItsRoomNeverRunsIntoLaterNodes) {
  // A surplus end tag leaves the cursor on the root at depth 0, where its text then grows
  // piece by piece: moved to room of its own (after <c/>), grown past that room at the
  // pool's top (nothing made in between), then grown again with a node made before the
  // next piece. No piece may land where a later node lives.
  TXMLUnicode doc;
  doc.LoadFromString("<r>a</x><c/>bcd</x>efghij</x>klm<e a=\"attribute value\"/>nopqrstuvw</x>xyz</r>");
  const TXMLElement* r = doc.Root();
  EXPECT_EQ(r->Text().View(), "abcdefghijklmnopqrstuvwxyz");
  ASSERT_EQ(r->Count(), 2);
  EXPECT_EQ(r->GetElement(0)->Name(), "c");
  const TXMLElement* e = r->GetElement(1);
  EXPECT_EQ(e->Name(), "e");
  EXPECT_EQ(e->Attrib("a").View(), "attribute value");
  EXPECT_EQ(e->Text().View(), "");
  EXPECT_EQ(Saved(doc), "<r><c/><e a=\"attribute value\"/>abcdefghijklmnopqrstuvwxyz</r>");  // e's own writer
}

TEST(XmlReadTexts, ValuesChangedOverAndOverStayRight) {
  // New nodes' values go to the pool only while what changes leave behind stays small;
  // past that they are strings. Either way every value reads back as set.
  TXMLUnicode doc;
  doc.LoadFromString("<live><cell/></live>");
  TXMLElement* live = doc.Root();
  for (int i = 0; i < 20000; ++i) {
    const std::string value = "value number " + std::to_string(i) + " with room to spare";
    TXMLElement* cell = live->GetElement(0);
    cell->DeleteAttributeByName("v");
    cell->AddAttribute("v", value);
    doc.DeleteElement(cell);
    TXMLElement* fresh = doc.NewElement(live, "cell");
    fresh->Text().SetValue(value);
    fresh->AddAttribute("v", value);
    if (i % 997 == 0) {
      ASSERT_EQ(fresh->Attrib("v").Value(), value);
      ASSERT_EQ(fresh->Text().View(), value);
      ASSERT_STREQ(fresh->Text().AsPChar(), value.c_str());
    }
  }
  EXPECT_EQ(live->Count(), 1);
  EXPECT_EQ(live->GetElement(0)->Text().Value(), "value number 19999 with room to spare");
}

TEST(XmlReadTexts, CopiesOutliveTheDocumentTheyCameFrom) {
  TXMLUnicode copy;
  TXMLUnicode merged;
  merged.CreateElement("m");
  merged.SetRoot();
  const TXMLElement* standalone;
  {
    TXMLUnicode source;
    source.LoadFromString(Rows(50));
    copy.Assign(&source);
    merged.Root()->Merge(source.Root(), true);
    auto* own = new TXMLElement(nullptr, nullptr, "own");
    own->Merge(source.Root(), true);
    standalone = own;
  }
  EXPECT_EQ(copy.Root()->GetElement(49)->Attrib("v").Value(), "value 49 & more than fifteen");
  EXPECT_EQ(merged.Root()->GetElement(7)->Text().Value(), "text 7 <long enough to leave the string>");
  EXPECT_EQ(standalone->GetElement(3)->Attrib("v").View(), "value 3 & more than fifteen");
  delete standalone;
}

TEST(XmlReadTexts, LongNamesAndIndexesAreFreedWithTheDocument) {
  // Run under the address sanitizer: nothing of this may leak or be freed twice.
  for (int round = 0; round < 3; ++round) {
    TXMLUnicode doc;
    std::string xml = "<root_with_a_rather_long_name>";
    for (int i = 0; i < 40; ++i) xml += "<child_with_a_rather_long_name attribute_with_a_long_name=\"v\"/><c/>";
    doc.LoadFromString(xml + "</root_with_a_rather_long_name>");
    TXMLElement* root = doc.Root();
    EXPECT_EQ(root->GetElementCountByName("child_with_a_rather_long_name"), 40);  // builds the index
    EXPECT_EQ(root->ByNameIndexed("c", 40, false), root->GetElement(79));
    root->GetElement(1)->SetName("renamed_to_another_long_name");
    root->GetElement(0)->Attributes().GetValue(0)->SetName("attribute_renamed_to_long");
    EXPECT_EQ(root->GetElementCountByName("c"), 39);  // a new index after the rename
    (void)root->GetElement(2)->Text().Value();
    doc.DeleteElement(root->GetElement(3));
    if (round == 1) doc.Clear();
  }
}

TEST(XmlNames, DocumentsBuiltOnManyThreadsAtOnceShareTheirNames) {
  // Every thread reads, builds and renames with names none of them used before, many of
  // them at the same moment: each must get its names whole, and one string per name.
  constexpr int kThreads = 8;
  constexpr int kNames = 300;
  std::atomic<int> ready{0};
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::vector<const std::string*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      std::string xml = "<t>";
      std::string json = "{";
      for (int j = 0; j < kNames; ++j) {
        const int i = (k % 2 == 0) ? j : kNames - 1 - j;
        const std::string n = std::to_string(i);
        xml += "<e" + n + " a" + n + "=\"" + n + "\"/>";
        json += (j > 0 ? ", \"m" : "\"m") + n + "\": " + n;
      }
      json += "}";
      TXMLUnicode read;
      read.LoadFromString(xml + "</t>");
      TXMLUnicode loaded;
      if (!loaded.LoadJSONFromBuffer(json.data(), json.size())) ++wrong[k];
      TXMLUnicode built;
      TXMLElement* root = built.NewElement(nullptr, "t");
      seen[k].resize(3 * kNames);
      for (int j = 0; j < kNames; ++j) {
        const int i = (k % 2 == 0) ? j : kNames - 1 - j;
        const std::string n = std::to_string(i);
        const TXMLElement* e = read.Root()->GetElement(j);
        if (e->Name() != "e" + n || e->Attributes().GetValue(0)->Name() != "a" + n) ++wrong[k];
        TXMLElement* b = built.NewElement(root, "x");
        b->SetName("b" + n);
        if (b->Name() != "b" + n) ++wrong[k];
        seen[k][static_cast<std::size_t>(3 * i)] = &e->Name();
        seen[k][static_cast<std::size_t>(3 * i + 1)] = &b->Name();
      }
      for (int i = 0; i < kNames; ++i) {
        const TXMLAttribute& a = loaded.Root()->Attrib("m" + std::to_string(i));
        if (a.Value() != std::to_string(i)) ++wrong[k];
        seen[k][static_cast<std::size_t>(3 * i + 2)] = &a.Name();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  for (int k = 1; k < kThreads; ++k) EXPECT_EQ(seen[k], seen[0]) << "thread " << k;
}

TEST(XmlNames, SiblingsAndMembersWithOtherNamesKeepTheirOwn) {
  // The previous sibling's names are tried first: names that differ from them in any
  // place, in size only or in the middle of a long name, must still be told apart.
  const std::string xml =
      "<t><r a=\"1\" b=\"2\"/><r b=\"3\" a=\"4\"/><s a=\"5\"/><r a=\"6\" b=\"7\" c=\"8\"/><r ab=\"9\"/><rr/>"
      "<abcdefgh_1_ijklmnop abcdefgh_1_ijklmnop=\"1\"/><abcdefgh_2_ijklmnop abcdefgh_2_ijklmnop=\"2\"/>"
      "<a_name_longer_than_sixty_four_characters_so_that_its_node_owns_it_ x=\"1\"/>"
      "<a_name_longer_than_sixty_four_characters_so_that_its_node_owns_it_ x=\"2\"/>"
      "<a_name_longer_than_sixty_four_characters_so_that_its_node_owns_it! x=\"3\"/></t>";
  TXMLUnicode doc;
  doc.LoadFromString(xml);
  EXPECT_EQ(Saved(doc), xml);
  // The same for the names of cousins (children at the same place in the previous row).
  const std::string table =
      "<t><r><s a=\"1\" b=\"2\"/><n/></r><r><s b=\"3\" a=\"4\"/><m/></r><r><ss a=\"5\"/><n ab=\"6\"/></r>"
      "<r><abcdefgh_1_ijklmnop abcdefgh_1_ijklmnop=\"1\"/></r><r><abcdefgh_2_ijklmnop abcdefgh_2_ijklmnop=\"2\"/></r>"
      "<r><a_name_longer_than_sixty_four_characters_so_that_its_node_owns_it_ x=\"1\"/></r>"
      "<r><a_name_longer_than_sixty_four_characters_so_that_its_node_owns_it_ x=\"2\"/></r>"
      "<r><a_name_longer_than_sixty_four_characters_so_that_its_node_owns_it! x=\"3\"/></r></t>";
  TXMLUnicode rows;
  rows.LoadFromString(table);
  EXPECT_EQ(Saved(rows), table);

  const std::string json =
      R"({"p": [{"a": 1, "b": 2}, {"b": 3, "a": 4}, {"a": 5}, {"a": 6, "b": 7, "c": 8}, {"ab": 9}, {"a b": 1},)"
      R"( {"a b": 2}, {"a  b": 3}, {"abcdefgh_1_ijklmnop": 1}, {"abcdefgh_2_ijklmnop": 2}, {"o": {"x": 1}},)"
      R"( {"o": {"y": 2}}, {"m": {}, "n": 1}, {"n": {}, "m": 2}]})";
  TXMLUnicode loaded;
  ASSERT_TRUE(loaded.LoadJSONFromBuffer(json.data(), json.size())) << loaded.LastError();
  EXPECT_EQ(Saved(loaded),
            "<root><p a=\"1\" b=\"2\"/><p b=\"3\" a=\"4\"/><p a=\"5\"/><p a=\"6\" b=\"7\" c=\"8\"/><p ab=\"9\"/>"
            "<p a\xC2\xA0" "b=\"1\"/><p a\xC2\xA0" "b=\"2\"/><p a\xC2\xA0\xC2\xA0" "b=\"3\"/>"
            "<p abcdefgh_1_ijklmnop=\"1\"/><p abcdefgh_2_ijklmnop=\"2\"/><p><o x=\"1\"/></p><p><o y=\"2\"/></p>"
            "<p n=\"1\"><m/></p><p m=\"2\"><n/></p></root>");
}

TEST(XmlNames, NamesPastTheSharedBoundsAreOwnedByTheirNodesAndFreedWithThem) {
  // More distinct names than the process shares, and names too long to share: run under
  // the address sanitizer, nothing may leak or be freed twice, and every name reads back.
  constexpr int kNames = 9000;
  const std::string tail(70, 'z');
  for (int round = 0; round < 2; ++round) {
    TXMLUnicode doc;
    std::string xml = "<t>";
    for (int i = 0; i < kNames; ++i) {
      const std::string n = std::to_string(i);
      xml += "<bound_" + n + " attr_" + n + "=\"" + n + "\" long_" + tail + "=\"x\"/>";
    }
    doc.LoadFromString(xml + "<long_" + tail + "/></t>");
    TXMLElement* root = doc.Root();
    ASSERT_EQ(root->Count(), kNames + 1);
    int wrong = 0;
    for (int i = 0; i < kNames; ++i) {
      const std::string n = std::to_string(i);
      const TXMLElement* e = root->GetElement(i);
      if (e->Name() != "bound_" + n || e->Attributes().GetValue(0)->Name() != "attr_" + n ||
          e->Attributes().GetValue(1)->Name() != "long_" + tail)
        ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(root->GetElement(kNames)->Name(), "long_" + tail);
    // Renamed, deleted and copied nodes give up and take their names as any other.
    root->GetElement(0)->SetName("renamed_" + tail);
    root->GetElement(1)->SetName(root->GetElement(1)->Name());
    root->GetElement(2)->Attributes().GetValue(1)->SetName("short");
    root->GetElement(3)->DeleteAttributeByName("long_" + tail);
    doc.DeleteElement(root->GetElement(4));
    EXPECT_EQ(root->GetElement(0)->Name(), "renamed_" + tail);
    EXPECT_EQ(root->GetElement(1)->Name(), "bound_1");
    EXPECT_EQ(root->GetElementCountByName("bound_" + std::to_string(kNames - 1)), 1);
    TXMLUnicode copy;
    copy.Assign(&doc);
    EXPECT_EQ(Saved(copy), Saved(doc));
    auto* standalone = new TXMLElement(nullptr, nullptr, "standalone_" + tail);
    standalone->Merge(root->GetElement(5), true);
    standalone->AddAttribute("attr_" + tail, "v");
    EXPECT_EQ(standalone->Attrib("attr_" + tail).Value(), "v");
    delete standalone;
    if (round == 1) doc.Clear();
  }
}
