/*
 * Tests the server preferences: their defaults, the list of batch fields with its JSON and XML
 * output, the address check for administrative requests, and saving and loading as XML. The save
 * and load test writes one object under the document's current element, sets the cursor back to
 * the root and reads the result into a fresh object. The last test loads configurations over and
 * over while four threads read the same object.
 */
#include "server/core/preferences.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quillan::server;
using quillan::foundation::TXMLUnicode;

namespace {
std::vector<int> Ids(const TQSBatchFieldList& List) {
  std::vector<int> ids;
  for (int i = 0; i < List.Count(); ++i) ids.push_back(List.GetItem(i)->FID);
  return ids;
}
// The result is in network byte order, as inet_pton stores it and as AdminAllowed is given it
// here. Text that is no address leaves 0.
std::uint32_t Address(const char* Text) {
  in_addr a{};
  inet_pton(AF_INET, Text, &a);
  return a.s_addr;
}
}  // namespace

TEST(Preferences, DefaultsOfANewObject) {
  TQuillanServerPreferences p;
  EXPECT_EQ(p.PortNum, 8888);
  EXPECT_EQ(p.BatchPortNum, 1980);
  EXPECT_EQ(p.BatchProcessingInterval, 5000);
  EXPECT_EQ(p.BatchDataFormat, ftXML);
  EXPECT_FALSE(p.BatchProcessing);
  EXPECT_FALSE(p.BatchLogging);
  EXPECT_FALSE(p.LogData);
  EXPECT_EQ(p.ClientTimeout, 60000u);
  EXPECT_EQ(p.BatchLogDir, GetServerDataFolder());
}

TEST(Preferences, BatchFieldIds) {
  struct Case {
    std::vector<int> Existing;
    int Add;
    int Got;
    std::vector<int> After;
  };
  const Case cases[] = {
      {{1, 2, 4}, 0, 3, {1, 2, 4, 3}},  // a new field takes the smallest free id, appended
      {{1, 7}, 5, 5, {1, 5, 7}},        // a given id is inserted in order
      {{1, 7}, 7, 7, {1, 7}},           // an existing id is returned as it is
      {{}, 0, 1, {1}},
  };
  for (const Case& c : cases) {
    TQSBatchFieldList list;
    // The starting ids go through Add as well; they are listed in ascending order, so the list
    // ends up as written.
    for (int id : c.Existing) list.Add(id);
    EXPECT_EQ(list.Add(c.Add)->FID, c.Got);
    EXPECT_EQ(Ids(list), c.After);
  }
  TQSBatchFieldList list;
  list.Add(1);
  list.Add(2);
  // Deleting an id that is not there returns false and leaves the list as it was.
  EXPECT_FALSE(list.DeleteField(9));
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2}));
  EXPECT_TRUE(list.DeleteField(1));
  EXPECT_EQ(Ids(list), (std::vector<int>{2}));
}

TEST(Preferences, BatchFieldOutput) {
  TQSBatchFieldList list;
  TQSBatchField* a = list.Add(0);
  a->FFieldName = "Home";
  a->FValue = "2\"1";
  TQSBatchField* b = list.Add(0);
  b->FFieldName = "Caf\xC3\xA9";
  b->FValue = "x<y";
  // The two formats escape differently: JSON puts a backslash before the quote and keeps "<",
  // while XML replaces both with entities. The two UTF-8 bytes of the accented letter pass through
  // unchanged in each.
  EXPECT_EQ(list.SaveToJSON(),
            "{\"count\":2,\"items\":[{\"id\":1,\"field\":\"Home\",\"value\":\"2\\\"1\"},"
            "{\"id\":2,\"field\":\"Caf\xC3\xA9\",\"value\":\"x<y\"}]}");
  TXMLUnicode xml;
  list.SaveToXML(xml);
  xml.SetWriteDocType(false);
  std::string text;
  xml.SaveToString(text, false);
  EXPECT_EQ(text, "<items count=\"2\"><item id=\"1\" field=\"Home\" value=\"2&quot;1\"/>"
                  "<item id=\"2\" field=\"Caf\xC3\xA9\" value=\"x&lt;y\"/></items>");
}

TEST(Preferences, AdministrativeRequestsComeFromLoopbackOrListedAddresses) {
  TQuillanServerPreferences p;
  p.AdminAddresses = {"192.0.2.7", "not an address"};
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true}, {"127.1.2.3", true}, {"192.0.2.7", true},
      {"192.0.2.8", false}, {"10.0.0.1", false}, {"0.0.0.0", false}, {"128.0.0.1", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(p.AdminAllowed(Address(address)), allowed) << address;
}

TEST(Preferences, SavedPreferencesReadBack) {
  TQuillanServerPreferences saved;
  saved.PortNum = 9000;
  saved.LogData = true;
  saved.BatchProcessing = true;
  saved.BatchDataFormat = ftJSON;
  saved.BatchProcessingInterval = 750;
  saved.BatchLogDir = "/tmp/batch";
  saved.AdminAddresses = {"192.0.2.1", "192.0.2.2"};
  TQSBatchField* f = saved.BatchList.Add(4);
  f->FFieldName = "Score";
  f->FQuillanName = "Src";
  f->FColumn = "c";
  f->FRow = "r";
  f->FTable = "t";
  TXMLUnicode xml;
  xml.CreateElement("voquillanserver", "");
  saved.SaveToXML(xml);
  // LoadFromXml starts at the current element, so the cursor goes back to the root after saving.
  xml.SetCurrentElement(xml.Root());

  TQuillanServerPreferences read;
  read.LoadFromXml(xml);
  EXPECT_EQ(read.PortNum, 9000);
  EXPECT_TRUE(read.LogData);
  EXPECT_TRUE(read.BatchProcessing);
  EXPECT_FALSE(read.BatchLogging);
  EXPECT_EQ(read.BatchDataFormat, ftJSON);
  EXPECT_EQ(read.BatchProcessingInterval, 750);
  EXPECT_EQ(read.BatchLogDir, "/tmp/batch");
  EXPECT_EQ(read.ReceivedConfigVersion, 2);
  EXPECT_EQ(read.AdminAddresses.Get(), saved.AdminAddresses.Get());
  ASSERT_EQ(read.BatchList.Count(), 1);
  // The id is stored with the field; a renumbered one would come back as 1.
  EXPECT_EQ(read.BatchList.GetItem(0)->FID, 4);
  EXPECT_EQ(read.BatchList.GetItem(0)->FQuillanName, "Src");
  EXPECT_EQ(read.BatchList.GetItem(0)->FTable, "t");
  EXPECT_EQ(xml.Current(), xml.Root());  // the cursor is restored
}

// "Load Configuration..." reads the preferences on the window thread while connection threads
// check administrative requests and read LogData for every "u": each check sees one whole
// list, old or new (run under the thread sanitizer, which reports an unguarded one).
TEST(Preferences, ReadingAConfigurationWhileConnectionsCheckAddresses) {
  TQuillanServerPreferences prefs;
  const auto configuration = [](bool Second) {
    auto xml = std::make_unique<TXMLUnicode>();
    xml->CreateElement("voquillanserver", "");
    xml->CreateElement("preferences", "");
    xml->WriteElement("logdata", Second);
    // Both lists hold 192.0.2.1; each holds one address of its own, the second one many.
    std::string list = Second ? "192.0.2.1,192.0.2.3" : "192.0.2.2,192.0.2.1";
    // Adds 190 more addresses (10 to 199), so building the second list takes longer and a
    // half-built one would be easier to catch.
    if (Second)
      for (int i = 10; i < 200; ++i) list += ",198.51.100." + std::to_string(i);
    xml->WriteElement("adminaddresses", std::string_view(list));
    xml->CloseElement();
    xml->CloseElement();
    xml->SetCurrentElement(xml->Root());
    return xml;
  };
  auto first = configuration(false);
  auto second = configuration(true);
  prefs.LoadFromXml(*first);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<long> checks{0};
  std::vector<std::thread> connections;
  for (int t = 0; t < 4; ++t) {
    connections.emplace_back([&] {
      while (!stop.load()) {
        if (!prefs.AdminAllowed(Address("192.0.2.1"))) wrong.fetch_add(1);
        if (prefs.AdminAllowed(Address("192.0.2.9"))) wrong.fetch_add(1);
        // Either list, never both addresses of their own at once from one snapshot.
        const auto list = prefs.AdminAddresses.Snapshot();
        const bool two = std::find(list->begin(), list->end(), "192.0.2.2") != list->end();
        const bool three = std::find(list->begin(), list->end(), "192.0.2.3") != list->end();
        // Exactly one of the two must be present. Both would mean a mixture of the lists, and
        // neither an empty or unfinished one.
        if (two == three) wrong.fetch_add(1);
        const bool logData = prefs.LogData;
        (void)logData;
        checks.fetch_add(1);
      }
    });
  }
  while (checks.load() < 4) std::this_thread::yield();
  // Even rounds load the second list and odd ones the first, so nearly every load replaces the
  // list the threads are reading.
  for (int i = 0; i < 300; ++i) {
    prefs.LoadFromXml(i % 2 == 0 ? *second : *first);
    prefs.LogData = i % 3 == 0;  // the preferences dialog
  }
  // The threads loop until this is set, so it has to come before the joins.
  stop.store(true);
  for (std::thread& t : connections) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
