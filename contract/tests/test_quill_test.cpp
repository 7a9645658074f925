// Loads the TestQuill plug-in as the host does and calls every operation through the
// contract interfaces; the plug-in's journal shows which operation it saw, with which
// arguments. A slot out of place in either binary shows up as the wrong journal entry.

#include "contract/tests/test_quill/test_quill.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/quillan_contract.h"
#include "contract/tests/request_document.h"

namespace quillan::contract {
namespace {

using testing::MakeRequest;
using testquill::ITestQuillJournal;

// The tests use the built shared library, so each call crosses the boundary between two binaries.
// The fixture opens the library and hands out factories, a factory makes sources, and LoadSettings
// fills a source with four fixed cells. Where callbacks matter, a TRecordingWrapper plays the host
// and notes what the source calls. The fixture owns the library as a member, so factories and
// sources that are locals of a test body are released before the library is closed.
const std::string kPluginPath = std::string(QUILLAN_BIN_DIR) + "/quillans/" + testquill::kTestQuillFile;

// The plug-in library, loaded as the host loads it.
class TLoadedPlugin {
 public:
  TLoadedPlugin() {
    // RTLD_NOW resolves the library's symbols at once, so an undefined function fails here instead
    // of in the middle of a test. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    FHandle = dlopen(kPluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr) return;
    FCreate = reinterpret_cast<TCreateQuillanFactory>(dlsym(FHandle, kCreateQuillanFactoryName));
  }
  // Closing may unmap the plug-in's code, so factories and sources have to be released before this
  // runs.
  ~TLoadedPlugin() {
    if (FHandle != nullptr) dlclose(FHandle);
  }
  // False both when the library did not open and when it has no entry point of that name.
  bool Loaded() const { return FCreate != nullptr; }
  // Needs Loaded() to be true, since the entry point is called unchecked. The local pointer starts
  // as null, so an export that gives nothing yields an empty result.
  TInterfacePtr<IQuillanFactory> Factory(TAppHandle handle = nullptr) const {
    IQuillanFactory* made = nullptr;
    FCreate(&made, handle);
    return TInterfacePtr<IQuillanFactory>::Adopt(made);
  }

 private:
  void* FHandle = nullptr;
  TCreateQuillanFactory FCreate = nullptr;
};

std::vector<std::string> Journal(IUnknown* object) {
  auto journal = QueryInterfaceAs<ITestQuillJournal>(object);
  // An object without the journal interface gives one telling entry, so a comparison fails with
  // readable text instead of using a null pointer.
  return journal ? journal->Calls() : std::vector<std::string>{"(no journal)"};
}

void ClearJournal(IUnknown* object) {
  if (auto journal = QueryInterfaceAs<ITestQuillJournal>(object)) journal->ClearCalls();
}

// The host's side of a source: records callbacks, and like the host re-reads a value of
// the source on the calling thread inside DataChanged when asked to.
class TRecordingWrapper final : public TNonRefCountedObject<IQuillanWrapper> {
 public:
  // Set by the test and not owned here. LockFactory and UnlockFactory use it unchecked, so it has
  // to be set before a source runs "#lockfactory".
  IQuillanFactory* Factory = nullptr;
  IQuillan* Source = nullptr;
  // Null means that DataChanged records the call and reads nothing back.
  foundation::TXMLUnicode* ReReadRequest = nullptr;
  std::string ReReadValue;

  void DataChanged(std::string_view Table) override {
    Add("DataChanged(" + std::string(Table) + ")");
    // The call is already noted and the wrapper's mutex free again, so the source may call back
    // from here. The reads are bracketed by BeginGetData and EndGetData; when this thread already
    // holds the data lock, as under "#set", that re-enters it.
    if (ReReadRequest != nullptr && Source != nullptr) {
      Source->BeginGetData();
      Source->GetDataFromXML(ReReadRequest, ReReadValue);
      Source->EndGetData();
    }
  }
  void AddLogMessage(bool IsError, std::string_view Msg) override {
    Add(std::string("AddLogMessage(") + (IsError ? "1|" : "0|") + std::string(Msg) + ")");
  }
  bool LockFactory() override {
    Add("LockFactory");
    // Passed on to the real factory, so the call shows in the factory's journal as well as in this
    // list.
    return Factory->FactoryLock();
  }
  bool UnlockFactory() override {
    Add("UnlockFactory");
    return Factory->FactoryUnlock();
  }
  std::string GetSourceName() override {
    Add("GetSourceName");
    return "Scores A";
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(FMutex);
    return FCalls;
  }

 private:
  void Add(std::string call) {
    // Callbacks may come from a thread of the source, as with "#changedasync", while the test's
    // thread reads the list.
    std::lock_guard lock(FMutex);
    FCalls.push_back(std::move(call));
  }
  std::mutex FMutex;
  std::vector<std::string> FCalls;
};

// Settings with a small table and any further setting elements, loaded through the host's IXML.
void LoadSettings(IQuillan* source, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  foundation::TXMLUnicode doc;
  doc.CreateElement("settings");
  // Four cells in two tables, loaded in unsorted order. The brackets in "team<2>" are part of the
  // stored key: a request for "team<N-1>" with N = 3 resolves to just this text.
  const char* cells[][4] = {{"scores", "home", "", "3"},     {"scores", "away", "", "1"},
                            {"scores", "team<2>", "name", "Reds"}, {"roster", "player", "1", "Ann"}};
  for (const auto& cell : cells) {
    doc.CreateElement("value");
    doc.AddAttrib("t", cell[0]);
    doc.AddAttrib("c", cell[1]);
    doc.AddAttrib("r", cell[2]);
    doc.AddAttrib("v", cell[3]);
    doc.CloseElement();
  }
  for (const auto& [name, value] : extra) doc.WriteElement(name, value);
  // The settings element is left open on purpose: it is the current element, and LoadFromXML looks
  // up its children from there.
  TXMLi xml(&doc);
  source->LoadFromXML(&xml);
}

class TestQuillPlugin : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test calls a null entry
  // point.
  void SetUp() override { ASSERT_TRUE(FPlugin.Loaded()) << kPluginPath << ": " << dlerror(); }
  TLoadedPlugin FPlugin;
};

TEST_F(TestQuillPlugin, ExportsOnlyTheFactory) {
  // Lists the dynamic symbols that the library itself defines; names it merely uses from elsewhere
  // are left out.
  FILE* nm = popen(("nm -D --defined-only '" + kPluginPath + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::vector<std::string> symbols;
  char line[4096];
  while (symbols.size() < 1000 && std::fgets(line, sizeof line, nm) != nullptr) {
    std::string s(line);
    const size_t last = s.find_last_of(' ');
    // "<address> <type> <name>": a lower-case type is a local symbol the version script kept
    // from export (an unoptimised build lists std::piecewise_construct so).
    if (last >= 2 && std::islower(static_cast<unsigned char>(s[last - 1]))) continue;
    // In "1130 T Create" plus a newline the last blank is at 6 and the last real character at 12,
    // so 6 characters from position 7 give "Create" without the line end.
    symbols.push_back(s.substr(last + 1, s.find_last_not_of("\r\n") - last));
  }
  // Skipped just when the command failed and printed nothing; a failure after some output still
  // goes on to the comparison.
  if (pclose(nm) != 0 && symbols.empty()) GTEST_SKIP() << "nm is not available";
  EXPECT_EQ(symbols, std::vector<std::string>{"CreateQuillanFactory"});
}

TEST_F(TestQuillPlugin, FactoryOperationsReachTheirSlots) {
  // Any address serves as the handle here, since it is compared and not used as a window thread.
  int appContext = 0;
  auto factory = FPlugin.Factory(&appContext);
  ASSERT_TRUE(factory);
  EXPECT_EQ(ApplicationHandle(), &appContext);  // the plug-in adopted the host's handle

  // Expected is the journal entry and Result the answer turned into text, so operations with
  // different return types fit one table.
  struct TCase {
    const char* Expected;
    std::function<std::string()> Call;
    std::string Result;
  };
  const TCase cases[] = {
      {"GetUID", [&] { return QuillanUIDToText(factory->GetUID()); }, "TSTQ"},
      {"GetName", [&] { return factory->GetName(); }, "TestQuill"},
      {"GetDescription", [&] { return factory->GetDescription().substr(0, 11); }, "Serves valu"},
      {"CreateQuillan",
       [&] {
         TInterfacePtr<IQuillan> q;
         return factory->CreateQuillan(q) && q ? std::string("made") : std::string("none");
       },
       "made"},
      {"GetLastError", [&] { return factory->GetLastError(); }, ""},
      {"FactoryLock", [&] { return std::to_string(factory->FactoryLock()); }, "1"},
      {"FactoryUnlock", [&] { return std::to_string(factory->FactoryUnlock()); }, "1"},
  };
  for (const TCase& c : cases) {
    // Cleared before each call, so the journal must then hold exactly one entry: a call that
    // landed in a neighbouring slot, or touched a second operation, fails the comparison.
    ClearJournal(factory.Get());
    EXPECT_EQ(c.Call(), c.Result) << c.Expected;
    EXPECT_EQ(Journal(factory.Get()), std::vector<std::string>{c.Expected});
  }
}

TEST_F(TestQuillPlugin, SourceOperationsReachTheirSlots) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  TRecordingWrapper wrapper;
  wrapper.Factory = factory.Get();
  source->Init(&wrapper);
  LoadSettings(source.Get());

  // Both key forms resolve: N is 3, so "team<N-1>" becomes "team<2>", and "%what%" becomes "name"
  // from the parameters. The third group holds the cells of the multi-value request, of which
  // "nothing" is not stored.
  auto request = MakeRequest({{{"t", "scores"}, {"c", "team<N-1>"}, {"r", "%what%"}, {"N", "3"}},
                              {{"what", "name"}},
                              {{"home", ""}, {"nothing", ""}, {"away", ""}}});
  foundation::TXMLUnicode browseRequest;
  browseRequest.CreateElement("packet");
  browseRequest.AddAttrib("t", "roster");
  foundation::TXMLUnicode out;
  TXMLi xml(&out);
  int userData = 0;

  struct TCase {
    std::string Expected;
    std::function<std::string()> Call;
    std::string Result;
  };
  // The order matters. Init follows UnlinkWrapper to link the wrapper again, each End follows its
  // Begin so that the data lock is given back, and the reads come before LoadFromXML, which
  // empties the table.
  const TCase cases[] = {
      {"UnlinkWrapper", [&] { source->UnlinkWrapper(); return std::string(); }, ""},
      {"Init", [&] { source->Init(&wrapper); return std::string(); }, ""},
      {"GetRepresentMode", [&] { return std::to_string(source->GetRepresentMode()); }, "2"},
      {"GetTables", [&] { return std::to_string(source->GetTables(&xml)); }, "1"},
      {"GetBrowseData(roster|roster)",
       [&] { return std::to_string(source->GetBrowseData(&browseRequest, "roster", &xml)); }, "1"},
      {"GetBrowseData(|null)", [&] { return std::to_string(source->GetBrowseData(nullptr, "", &xml)); }, "1"},
      {"SetUserData", [&] { source->SetUserData(&userData); return std::string(); }, ""},
      {"GetUserData", [&] { return std::to_string(source->GetUserData() == &userData); }, "1"},
      {"Configure", [&] { return std::to_string(source->Configure()); }, "1"},
      {"SetName(Scores A)", [&] { source->SetName("Scores A"); return std::string(); }, ""},
      {"GetName", [&] { return source->GetName(); }, "Scores A"},
      {"GetConfigDescription", [&] { return source->GetConfigDescription(); }, "4 values"},
      {"GetDataFromXML(scores|team<2>|name)",
       [&] {
         std::string data;
         // The leading 1 is the returned true, followed by the value, hence "1Reds".
         return std::to_string(source->GetDataFromXML(request.get(), data)) + data;
       },
       "1Reds"},
      {"GetMultiDataFromXML(scores|3|4)",
       [&] {
         // One slot more than the request has cells, hence "3|4" in the entry. Home gives 3, the
         // unknown cell stays empty, away gives 1 and the fourth slot is untouched: after the 1
         // for true this reads "13,,1,".
         TResultArray data(4);
         const bool found = source->GetMultiDataFromXML(request.get(), data);
         return std::to_string(found) + data[0] + "," + data[1] + "," + data[2] + "," + data[3];
       },
       "13,,1,"},
      {"BeginGetData", [&] { return std::to_string(source->BeginGetData()); }, "1"},
      {"EndGetData", [&] { source->EndGetData(); return std::string(); }, ""},
      {"SaveToXML", [&] { source->SaveToXML(&xml); return std::string(); }, ""},
      {"LoadFromXML(0)", [&] { TXMLi empty; source->LoadFromXML(&empty); return std::string(); }, ""},
      {"GetLastError", [&] { return source->GetLastError(); }, ""},
      {"BeforeDelete", [&] { source->BeforeDelete(); return std::string(); }, ""},
      {"BeforeShutdown", [&] { source->BeforeShutdown(); return std::string(); }, ""},
      {"BeginUpdates", [&] { return std::to_string(source->BeginUpdates()); }, "1"},
      {"EndUpdates", [&] { source->EndUpdates(); return std::string(); }, ""},
      {"GetListData(col|row|tbl)", [&] { return std::to_string(source->GetListData("col", "row", "tbl", &xml)); }, "1"},
      {"GetCaps",
       [&] {
         TQuillanCaps caps{true, true};  // the plug-in fills both
         source->GetCaps(caps);
         return std::to_string(caps.bHasRuntimeForm) + std::to_string(caps.bPrefetchData);
       },
       "00"},
      {"ShowRuntime", [&] { source->ShowRuntime(); return std::string(); }, ""},
      {"PrefetchData(scores|team<2>|name)", [&] { source->PrefetchData(request.get()); return std::string(); }, ""},
  };
  for (const TCase& c : cases) {
    ClearJournal(source.Get());
    EXPECT_EQ(c.Call(), c.Result) << c.Expected;
    // SetUserData records the pointer it got; compare the operation only there.
    std::vector<std::string> journal = Journal(source.Get());
    // "SetUserData" has 11 letters; what follows is the address, which differs from run to run.
    if (c.Expected == "SetUserData" && journal.size() == 1) journal[0] = journal[0].substr(0, 11);
    EXPECT_EQ(journal, std::vector<std::string>{c.Expected});
  }
  // No setting or command asked for a callback, so none may have reached the wrapper.
  EXPECT_EQ(wrapper.Calls(), std::vector<std::string>{});
}

TEST_F(TestQuillPlugin, WritesTablesAndGridsThroughIXML) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  LoadSettings(source.Get());

  foundation::TXMLUnicode reply;
  TXMLi xml(&reply);
  // GetTables adds its element below the current one, so a root is opened for it first.
  xml.CreateElement("data");
  source->GetTables(&xml);
  xml.CloseElement();
  const foundation::TXMLElement* tables = reply.Root()->Find("tables");
  ASSERT_NE(tables, nullptr);
  ASSERT_EQ(tables->Count(), 2);
  // Roster was loaded last but comes first, because the source keeps its table sorted. The three
  // cells of "scores" give a single table element.
  EXPECT_EQ(tables->GetElement(0)->Attrib("name").Value(), "roster");
  EXPECT_EQ(tables->GetElement(1)->Attrib("name").Value(), "scores");

  foundation::TXMLUnicode grid;
  TXMLi gridXml(&grid);
  gridXml.CreateElement("data");
  source->GetBrowseData(nullptr, "scores", &gridXml);
  gridXml.CloseElement();
  const foundation::TXMLElement* columns = grid.Root()->Find("columns");
  const foundation::TXMLElement* rows = grid.Root()->Find("rows");
  ASSERT_NE(columns, nullptr);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(columns->Count(), 3);
  ASSERT_EQ(rows->Count(), 2);  // rows "" and "name"
  // The row with the empty name has no value under "team<2>", yet it has three cells because the
  // gap is written as an empty one.
  EXPECT_EQ(rows->GetElement(0)->Count(), 3);
}

TEST_F(TestQuillPlugin, SettingsSurviveSaveAndLoad) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> first, second;
  ASSERT_TRUE(factory->CreateQuillan(first));
  ASSERT_TRUE(factory->CreateQuillan(second));
  LoadSettings(first.Get());

  foundation::TXMLUnicode config;
  TXMLi xml(&config);
  xml.CreateElement("settings");
  first->SaveToXML(&xml);
  EXPECT_EQ(config.Current(), config.Root());  // the cursor is where it was
  // Reads from the same document with its settings element still open, so whatever the save wrote
  // is what the second source gets.
  second->LoadFromXML(&xml);
  EXPECT_EQ(config.Current(), config.Root());
  // The count in the entry shows that all four cells came through.
  EXPECT_EQ(Journal(second.Get()).back(), "LoadFromXML(4)");

  auto request = MakeRequest({{{"t", "roster"}, {"c", "player"}, {"r", "<N>"}, {"N", "1"}}, {}, {}});
  std::string data;
  // Brackets stay on the key: "<1>" is not the stored row "1".
  EXPECT_FALSE(second->GetDataFromXML(request.get(), data));
  auto plain = MakeRequest({{{"t", "roster"}, {"c", "player"}, {"r", "1"}}, {}, {}});
  EXPECT_TRUE(second->GetDataFromXML(plain.get(), data));
  EXPECT_EQ(data, "Ann");
  // BeforeShutdown twice with a save in between still works.
  second->BeforeShutdown();
  foundation::TXMLUnicode again;
  TXMLi againXml(&again);
  againXml.CreateElement("settings");
  // Shutting down ends the threads but leaves the value table alone, so the save still writes all
  // four cells.
  second->SaveToXML(&againXml);
  second->BeforeShutdown();
  EXPECT_EQ(again.Root()->GetElementCountByName("value"), 4);
}

TEST_F(TestQuillPlugin, CallsBackThroughItsWrapper) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  TRecordingWrapper wrapper;
  wrapper.Factory = factory.Get();
  source->Init(&wrapper);
  LoadSettings(source.Get());

  const std::pair<testing::TRequestShape, std::vector<std::string>> cases[] = {
      {{{{"t", "#changed"}, {"c", "scores"}}, {}, {}}, {"DataChanged(scores)"}},
      {{{{"t", "#log"}, {"c", "all well"}}, {}, {}}, {"AddLogMessage(0|all well)"}},
      {{{{"t", "#log"}, {"c", "bad frame"}, {"r", "error"}}, {}, {}}, {"AddLogMessage(1|bad frame)"}},
      {{{{"t", "#lockfactory"}}, {}, {}}, {"LockFactory", "UnlockFactory"}},
      {{{{"t", "#sourcename"}}, {}, {}}, {"GetSourceName"}},
  };
  // The wrapper's list is never cleared, so this marks how much of it earlier cases have used;
  // each case compares the part added since.
  size_t seen = 0;
  for (const auto& [shape, expected] : cases) {
    auto request = MakeRequest(shape);
    std::string data;
    // As under the host, the command runs with the data lock held by this thread, and so do the
    // callbacks it makes.
    source->BeginGetData();
    EXPECT_TRUE(source->GetDataFromXML(request.get(), data));
    source->EndGetData();
    const std::vector<std::string> calls = wrapper.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(seen), calls.end()), expected);
    seen = calls.size();
    if (expected[0] == "LockFactory") {
      EXPECT_EQ(data, "11");
    }
    if (expected[0] == "GetSourceName") {
      EXPECT_EQ(data, "Scores A");
    }
  }
  // The factory's journal begins with CreateQuillan, so the last two entries are the ones to
  // compare.
  const std::vector<std::string> factoryCalls = Journal(factory.Get());
  EXPECT_EQ(std::vector<std::string>(factoryCalls.end() - 2, factoryCalls.end()),
            (std::vector<std::string>{"FactoryLock", "FactoryUnlock"}));
}

TEST_F(TestQuillPlugin, DataChangedReentersTheSourceOnTheSameThread) {
  // "#set" stores a value and reports it while holding its data lock; the host re-reads the
  // source's fields inside DataChanged on the same thread, as batch output does.
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  TRecordingWrapper wrapper;
  wrapper.Factory = factory.Get();
  wrapper.Source = source.Get();
  auto field = MakeRequest({{{"t", "scores"}, {"c", "home"}, {"r", ""}}, {}, {}});
  wrapper.ReReadRequest = field.get();
  source->Init(&wrapper);
  // These settings ask for no DataChanged after loading, so the re-read value checked at the end
  // can come from "#set" alone.
  LoadSettings(source.Get());

  auto set = MakeRequest({{{"t", "#set"}, {"st", "scores"}, {"c", "home"}, {"r", ""}, {"v", "4"}}, {}, {}});
  // Runs on a thread of its own, so the timed wait below can report a lock that does not let its
  // owner in again.
  auto done = std::async(std::launch::async, [&] {
    std::string data;
    source->BeginGetData();
    const bool ok = source->GetDataFromXML(set.get(), data);
    source->EndGetData();
    return ok;
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlock";
  EXPECT_TRUE(done.get());
  // The loaded value was 3, so 4 shows that the source stored the new text before it called
  // DataChanged.
  EXPECT_EQ(wrapper.ReReadValue, "4");
}

TEST_F(TestQuillPlugin, DataChangedFromAThreadOfTheSource) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  TRecordingWrapper wrapper;
  wrapper.Factory = factory.Get();
  source->Init(&wrapper);
  // No settings are loaded: this command needs the wrapper but no stored values.
  auto request = MakeRequest({{{"t", "#changedasync"}, {"c", ""}}, {}, {}});
  std::string data;
  EXPECT_TRUE(source->GetDataFromXML(request.get(), data));
  source->BeforeShutdown();  // joins the source's threads
  // The request returns without waiting for the thread, so the list is complete only after the
  // join in BeforeShutdown.
  EXPECT_EQ(wrapper.Calls(), std::vector<std::string>{"DataChanged()"});
  // Without a wrapper the source makes no callbacks.
  source->UnlinkWrapper();
  EXPECT_FALSE(source->GetDataFromXML(request.get(), data));
}

TEST_F(TestQuillPlugin, ThrowsOnRequestForTheHostsGuards) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  LoadSettings(source.Get(), {{"throw", "GetTables,BeginGetData"}});

  TXMLi xml;
  // Caught by hand because the text matters too: it has to name the operation that was asked to
  // throw.
  try {
    source->GetTables(&xml);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "TestQuill: GetTables failed on request");
  }
  // BeginGetData throws holding the data lock; the host's EndGetData releases it, so
  // another thread can read afterwards.
  EXPECT_THROW(source->BeginGetData(), std::runtime_error);
  source->EndGetData();
  // A second thread is needed here: the lock is recursive, so this thread would get in even if it
  // still held it.
  auto other = std::async(std::launch::async, [&] {
    // No row is given, which matches the cell stored with an empty row.
    auto request = MakeRequest({{{"t", "scores"}, {"c", "home"}}, {}, {}});
    std::string data;
    source->GetDataFromXML(request.get(), data);
    return data;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "lock left held";
  EXPECT_EQ(other.get(), "3");

  auto failing = MakeRequest({{{"t", "#throw"}}, {}, {}});
  std::string data;
  // This throw happens under a scoped lock that is released as the exception passes, so unlike
  // BeginGetData it needs no EndGetData.
  EXPECT_THROW(source->GetDataFromXML(failing.get(), data), std::runtime_error);
  // The source still answers after throwing.
  EXPECT_EQ(source->GetConfigDescription(), "4 values");
}

TEST_F(TestQuillPlugin, MultiDataFillsNoMoreThanTheHostAsked) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  LoadSettings(source.Get());
  // Three cells are asked for while the array below has one slot, so the plug-in has to stop at
  // the array's size and not at the end of the request.
  auto request = MakeRequest({{{"t", "scores"}, {"m", "3"}}, {}, {{"home", ""}, {"away", ""}, {"home", ""}}});
  TResultArray one(1);
  EXPECT_TRUE(source->GetMultiDataFromXML(request.get(), one));
  EXPECT_EQ(one, TResultArray{"3"});
  TResultArray none;
  // With no slots no cell is looked up, so nothing counts as found and the array stays empty.
  EXPECT_FALSE(source->GetMultiDataFromXML(request.get(), none));
  EXPECT_TRUE(none.empty());
}

// A benchmark switches the journal off: nothing is recorded, the switch survives a save and
// load, and operations named to throw still throw.
TEST_F(TestQuillPlugin, JournalCanBeSwitchedOff) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source, copy;
  ASSERT_TRUE(factory->CreateQuillan(source));
  ASSERT_TRUE(factory->CreateQuillan(copy));
  LoadSettings(source.Get(), {{"journal", "0"}, {"throw", "GetTables"}});
  ClearJournal(source.Get());

  auto request = MakeRequest({{{"t", "scores"}, {"c", "home"}}, {}, {}});
  std::string data;
  source->BeginGetData();
  EXPECT_TRUE(source->GetDataFromXML(request.get(), data));
  source->EndGetData();
  EXPECT_EQ(data, "3");
  TXMLi tables;
  // Recording and throwing are separate checks in the plug-in, so the throw still comes although
  // nothing is noted.
  EXPECT_THROW(source->GetTables(&tables), std::runtime_error);
  EXPECT_TRUE(Journal(source.Get()).empty());

  foundation::TXMLUnicode saved;
  TXMLi savedXml(&saved);
  savedXml.CreateElement("settings");
  source->SaveToXML(&savedXml);
  copy->LoadFromXML(&savedXml);
  ClearJournal(copy.Get());
  TQuillanCaps caps{false, false};
  // Any recorded operation would do: had the switch been lost in saving or loading, this call
  // would leave an entry.
  copy->GetCaps(caps);
  EXPECT_TRUE(Journal(copy.Get()).empty());
}

// With the batch lock the reads of a batch re-enter the lock BeginUpdates took on this
// thread, and EndUpdates lets other threads in again.
TEST_F(TestQuillPlugin, BatchLockIsHeldFromBeginToEndUpdates) {
  auto factory = FPlugin.Factory();
  TInterfacePtr<IQuillan> source, copy;
  ASSERT_TRUE(factory->CreateQuillan(source));
  ASSERT_TRUE(factory->CreateQuillan(copy));
  LoadSettings(source.Get(), {{"batchlock", "1"}});

  auto request = MakeRequest({{{"t", "scores"}, {"c", "home"}}, {}, {}});
  // Works on references to the source and the request, so both have to outlive the read. Another
  // thread is needed because the batch's own thread would pass the lock in any case.
  const auto readElsewhere = [&] {
    return std::async(std::launch::async, [&] {
      std::string data;
      source->BeginGetData();
      source->GetDataFromXML(request.get(), data);
      source->EndGetData();
      return data;
    });
  };
  // Two rounds, so that a hold left over from either batch shows in the other thread's read that
  // follows it.
  for (int batch = 0; batch < 2; ++batch) {
    ASSERT_TRUE(source->BeginUpdates());
    for (int cell = 0; cell < 3; ++cell) {
      std::string data;
      // The lock is now held twice by this thread and a third time inside the read. Each is given
      // back in turn, which leaves the one hold of BeginUpdates until the batch ends.
      source->BeginGetData();
      EXPECT_TRUE(source->GetDataFromXML(request.get(), data));
      source->EndGetData();
      EXPECT_EQ(data, "3");
    }
    source->EndUpdates();
    auto other = readElsewhere();
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "lock left held";
    EXPECT_EQ(other.get(), "3");
  }

  foundation::TXMLUnicode saved;
  TXMLi savedXml(&saved);
  savedXml.CreateElement("settings");
  source->SaveToXML(&savedXml);
  // Written just when the setting is on, so one element means that it survived the load and both
  // batches.
  EXPECT_EQ(saved.Root()->GetElementCountByName("batchlock"), 1);
}

TEST_F(TestQuillPlugin, FailuresOnRequest) {
  // The plug-in lives in this process and reads the variable at each call, so setting it here
  // takes effect at once. The value "create" leaves the export itself working.
  ASSERT_EQ(setenv("TESTQUILL_FAIL", "create", 1), 0);
  {
    auto factory = FPlugin.Factory();
    ASSERT_TRUE(factory);
    TInterfacePtr<IQuillan> source;
    EXPECT_FALSE(factory->CreateQuillan(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(factory->GetLastError(), "TestQuill: creation refused");
    EXPECT_EQ(factory->GetLastError(), "");  // read once
  }
  ASSERT_EQ(setenv("TESTQUILL_FAIL", "export", 1), 0);
  // The export lets no exception out: the host simply gets no factory.
  EXPECT_FALSE(FPlugin.Factory());
  // Removed so that later tests in this process get a factory; the check after it shows that a
  // refusal does not last.
  unsetenv("TESTQUILL_FAIL");
  EXPECT_TRUE(FPlugin.Factory());
}

}  // namespace
}  // namespace quillan::contract
