// Names of elements and attributes: one string per name for all documents and threads,
// taken from the name of the previous sibling or member where it matches, and owned by
// the node where a name is too long or too many names are shared already.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/xml_document.h"

using namespace quillan::foundation;

namespace {

std::string Saved(TXMLUnicode& doc) {
  doc.SetWriteDocType(false);
  std::string out;
  doc.SaveToString(out, false);
  return out;
}

}  // namespace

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
