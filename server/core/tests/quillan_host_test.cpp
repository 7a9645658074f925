// The plug-in host with the real TestQuill plug-in.

#include "server/core/quillan_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "contract/xml_i.h"
#include "platform/text_fold.h"
#include "server/core/server_log.h"

using namespace quillan::server;
using quillan::foundation::TXMLElement;
using quillan::foundation::TXMLUnicode;

namespace {

// The host matches a quill entry to its factory by this number written in decimal, as the
// factoryuid attribute holds it.
const std::string kTestQuillUID = std::to_string(0x51545354u);  // "TSTQ"

// Gives each test a host with the plug-ins of the build folder, a record of its announcements in
// Events and of the server log in FLog. Events has no lock, so a test that changes sources on a
// second thread joins it before the main thread goes on with the host.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log lines can come from any thread that uses the host, so the sink appends under FLogLock
    // and LogCount reads under it.
    SetServerLogSink([this](std::string_view Msg, bool) {
      std::lock_guard lock(FLogLock);
      FLog.emplace_back(Msg);
    });
    Host.EnumFactories(std::string(QUILLAN_BIN_DIR) + "/quillans");
    ASSERT_NE(Host.FactoryByName("testquill"), nullptr);
    Host.OnQuillanAdded = [this](TQuillan& s) { Events.push_back("added " + s.Name()); };
    Host.OnQuillanDeleted = [this](TQuillan& s) { Events.push_back("deleted " + s.Name()); };
    // The handler runs while the source still has its old name: for On becoming Renamed, s.Name()
    // gives "On" and n gives "Renamed".
    Host.OnQuillanRename = [this](TQuillan& s, std::string_view n) {
      Events.push_back("renamed " + s.Name() + " to " + std::string(n));
    };
  }
  // The sink holds a pointer to this fixture, so it must be taken out before the fixture is
  // destroyed.
  void TearDown() override { SetServerLogSink(nullptr); }

  // Counts lines that contain Text, not occurrences: a line holding it twice counts once.
  int LogCount(std::string_view Text) {
    std::lock_guard lock(FLogLock);
    int n = 0;
    for (const std::string& line : FLog) n += line.find(Text) != std::string::npos;
    return n;
  }
  // Adds to what the host already holds instead of replacing it, so a test can call it repeatedly
  // to build up a list.
  void Load(const std::string& Xml) {
    TXMLUnicode doc;
    doc.LoadFromString(Xml);
    doc.SetCurrentElement(doc.Root());
    Host.LoadFromXML(doc);
  }
  std::string Saved() {
    TXMLUnicode doc;
    Host.SaveToXML(doc);
    doc.SetWriteDocType(false);
    std::string text;
    doc.SaveToString(text, false);
    return text;
  }
  // Asks the source's object for one cell the way a client request does, between BeginGetData and
  // EndGetData. The local object reference keeps the object alive through the call, and a source
  // without an object gives "<disabled>". TestQuill treats some tables specially: "#changed"
  // reports a change of the table named in C and answers "1".
  std::string Value(const TQuillanPtr& Source, const std::string& T, const std::string& C, const std::string& R) {
    auto object = Source->Quill();
    if (!object) return "<disabled>";
    TXMLUnicode request;
    request.CreateElement("packet", "");
    request.AddAttrib("t", std::string_view(T));
    request.AddAttrib("c", std::string_view(C));
    request.AddAttrib("r", std::string_view(R));
    std::string data;
    object->BeginGetData();
    object->GetDataFromXML(&request, data);
    object->EndGetData();
    return data;
  }
  // The entry has no enabled attribute, which loads as enabled. Name must be free in any letters:
  // the host would number a second "Camera" and ByName would return the older one. Both arguments
  // go into the XML as they are, so they must already be valid markup.
  TQuillanPtr AddSource(const std::string& Name, const std::string& Settings) {
    Load("<quills><quill factoryuid=\"" + kTestQuillUID + "\" name=\"" + Name + "\"><settings>" + Settings +
         "</settings></quill></quills>");
    return Host.ByName(Name);
  }

  TQuillanFactories Host;
  std::vector<std::string> Events;
  std::mutex FLogLock;
  std::vector<std::string> FLog;
};

TEST_F(HostTest, LoadingMakesNamesUniqueAndKeepsEntriesOfMissingTypes) {
  // No factory has this uid. The text is spelled exactly as the writer puts it out, since it is
  // searched for byte for byte in the saved configuration.
  const std::string unknown =
      R"(<quill factoryuid="1234" name="Gone" enabled="1"><desc>old</desc><settings a="1"><deep><x y="z">text</x></deep></settings></quill>)";
  // Names clash regardless of case, and a clashing name loses its trailing digits before it is
  // numbered: "camera" becomes camera1, the second "Scores2" is cut to "Scores" and becomes
  // Scores1. An empty name becomes Quillan1.
  Load("<quills>"
       "<quill factoryuid=\"" + kTestQuillUID + "\" name=\"Camera\"><desc>first</desc><settings><value t=\"t\" c=\"c\" r=\"r\" v=\"1\"/></settings></quill>"
       "<quill factoryuid=\"" + kTestQuillUID + "\" name=\"camera\" enabled=\"1\"/>"  // the name is cut and numbered
       "<quill factoryuid=\"" + kTestQuillUID + "\" name=\"Scores2\" enabled=\"0\"><desc>off</desc><settings><mode>1</mode><value t=\"a\" c=\"b\" r=\"c\" v=\"kept\"/></settings></quill>"
       + unknown +
       "<quill factoryuid=\"" + kTestQuillUID + "\" name=\"Scores2\"/>"
       "<quill factoryuid=\"" + kTestQuillUID + "\" name=\"\"/>"
       "</quills>");
  struct Case {
    const char* Name;
    bool Enabled;
  };
  // In document order. The entry of the missing type does not show up as a source, so six entries
  // give a count of five.
  const Case expected[] = {{"Camera", true}, {"camera1", true}, {"Scores2", false}, {"Scores1", true}, {"Quillan1", true}};
  ASSERT_EQ(Host.QuillCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Host.GetQuillan(i)->Name(), expected[i].Name);
    EXPECT_EQ(Host.GetQuillan(i)->Enabled(), expected[i].Enabled) << expected[i].Name;
  }
  EXPECT_EQ(Value(Host.ByName("CAMERA"), "t", "c", "r"), "1");
  EXPECT_EQ(Host.ByName("Camera")->Description(), "first");
  // Only enabled sources were announced.
  EXPECT_EQ(Events, (std::vector<std::string>{"added Camera", "added camera1", "added Scores1", "added Quillan1"}));

  const std::string saved = Saved();
  EXPECT_NE(saved.find(unknown), std::string::npos) << saved;
  // Scores2 was loaded disabled, so its settings must come back from what the host kept.
  EXPECT_NE(saved.find("name=\"Scores2\" enabled=\"0\"><desc>off</desc><settings><mode>1</mode>"
                       "<value t=\"a\" c=\"b\" r=\"c\" v=\"kept\"/></settings>"),
            std::string::npos)
      << saved;
  // A second load and save still holds the missing type's entry exactly once.
  TQuillanFactories again;
  // A second host without handlers reads what the first one saved, so nothing left over in the
  // first can hide a loss.
  again.EnumFactories(std::string(QUILLAN_BIN_DIR) + "/quillans");
  TXMLUnicode doc;
  doc.LoadFromString(saved);
  doc.SetCurrentElement(doc.Root());
  again.LoadFromXML(doc);
  TXMLUnicode out;
  again.SaveToXML(out);
  out.SetWriteDocType(false);
  std::string resaved;
  out.SaveToString(resaved, false);
  // The same offset in both texts shows that the entry kept its place, not merely that it
  // survived. The search on the next line starts one past the first hit, so it would find a second
  // copy.
  EXPECT_EQ(resaved.find(unknown), saved.find(unknown));
  EXPECT_EQ(resaved.find(unknown, resaved.find(unknown) + 1), std::string::npos);
}

// Enabling can fail at two points, when the plug-in refuses to create the object and when the
// object refuses its settings. Both must leave the source listed, disabled, without an object and
// with its saved form unchanged.
TEST_F(HostTest, AFailedEnableLeavesTheSourceDisabledWithItsSettings) {
  struct Case {
    const char* Name;
    const char* Fail;      // TESTQUILL_FAIL, or ""
    const char* Settings;  // kept settings
    const char* LogLine;
  };
  const Case cases[] = {
      {"Refused", "create", "<value t=\"t\" c=\"c\" r=\"r\" v=\"kept\"/>",
       "Refused quill could not be enabled: TestQuill: creation refused"},
      {"BadSettings", "", "<throw>LoadFromXML</throw><value t=\"t\" c=\"c\" r=\"r\" v=\"kept\"/>",
       "BadSettings quill could not be enabled: its settings could not be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Loaded disabled, so that the first attempt to create the object is the EnableQuill call
    // below and not the load.
    Load("<quills><quill factoryuid=\"" + kTestQuillUID + "\" name=\"" + c.Name +
         "\" enabled=\"0\"><settings>" + c.Settings + "</settings></quill></quills>");
    TQuillanPtr source = Host.ByName(c.Name);
    ASSERT_TRUE(source);
    const std::string before = Saved();
    if (*c.Fail) setenv("TESTQUILL_FAIL", c.Fail, 1);
    const bool enabled = Host.EnableQuill(source);
    // The variable belongs to the whole process; left set, it would also make the retry below and
    // the next case fail.
    unsetenv("TESTQUILL_FAIL");
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(source->Enabled());
    EXPECT_FALSE(source->Quill());
    EXPECT_EQ(Saved(), before);
    // The line starts with the source's name, which differs per case, so a count of one is this
    // attempt's own line.
    EXPECT_EQ(LogCount(c.LogLine), 1);
    // Once the cause is gone, the same settings enable it.
    if (*c.Fail) {
      // Tried for the refused creation alone: the other case carries its cause in its settings and
      // would fail again.
      EXPECT_TRUE(Host.EnableQuill(source));
      EXPECT_EQ(Value(source, "t", "c", "r"), "kept");
    }
  }
}

// Listeners see a source come and go by its enabled state: disabling is announced as a deletion
// and enabling as an addition, while a source that was never enabled goes without an event or a
// log line.
TEST_F(HostTest, DeletingAndDisablingAnnounceOnlyWhatWasAnnounced) {
  TQuillanPtr enabled = AddSource("On", "<description>desc-on</description>");
  Load("<quills><quill factoryuid=\"" + kTestQuillUID + "\" name=\"Off\" enabled=\"0\"/></quills>");
  TQuillanPtr disabled = Host.ByName("Off");
  // Drops "added On", so that the list checked at the end starts with the rename.
  Events.clear();

  EXPECT_TRUE(Host.DeleteQuill(disabled));
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(LogCount("Off deleted"), 0);
  EXPECT_FALSE(Host.ByName("off"));
  EXPECT_FALSE(Host.DeleteQuill(disabled));  // gone already

  enabled->SetName("Renamed");
  Host.DisableQuill(enabled);
  EXPECT_FALSE(enabled->Quill());
  EXPECT_TRUE(Host.ByName("renamed"));  // a disabled source stays listed in the host
  EXPECT_TRUE(Host.EnableQuill(enabled));
  // The object was created after the rename, and it must have been given the new name, not the one
  // in the loaded configuration.
  EXPECT_EQ(Value(enabled, "#sourcename", "", ""), "Renamed");
  EXPECT_TRUE(Host.DeleteQuill(enabled));
  EXPECT_EQ(Events, (std::vector<std::string>{"renamed On to Renamed", "deleted Renamed", "added Renamed",
                                              "deleted Renamed"}));
  EXPECT_EQ(LogCount("Renamed deleted: desc-on"), 2);  // once disabling, once deleting
  EXPECT_EQ(LogCount("On renamed to Renamed"), 1);
  EXPECT_EQ(Host.QuillCount(), 0);
}

// A source whose first fill ends while its settings load reports a change before it is
// announced: the change reaches the listeners once, right after the announcement, in every
// way a source comes (read from the configuration, enabled again, made and then added).
TEST_F(HostTest, AChangeReportedWhileTheSourceLoadsIsReportedOnceItIsAnnounced) {
  // Replaces the handler from SetUp to check also that the object is already there when listeners
  // first hear of the source.
  Host.OnQuillanAdded = [this](TQuillan& s) {
    // The source serves by the time it is announced.
    Events.push_back("added " + s.Name() + (s.Quill() ? "" : " without object"));
  };
  Host.OnQuillanChanged = [this](TQuillan& s, std::string_view t) {
    Events.push_back("changed " + s.Name() + " " + std::string(t) + (s.Enabled() ? "" : " while disabled"));
  };
  // The same table twice while loading is one change; two tables are two.
  TQuillanPtr source = AddSource("Feed", "<changeonload>rows,scores,rows</changeonload>");
  ASSERT_TRUE(source && source->Enabled());
  EXPECT_EQ(Events, (std::vector<std::string>{"added Feed", "changed Feed rows", "changed Feed scores"}));

  // Reported from now on as it comes.
  Events.clear();
  EXPECT_EQ(Value(source, "#changed", "live", ""), "1");
  EXPECT_EQ(Events, (std::vector<std::string>{"changed Feed live"}));

  // Disabled, the object a caller still holds reports as before; enabled again, the new
  // object's load is reported after the announcement.
  TInterfacePtr<IQuillan> old = source->Quill();
  Events.clear();
  Host.DisableQuill(source);
  {
    // Built by hand because Value asks the source for its object, and a disabled source has none.
    TXMLUnicode request;
    request.CreateElement("packet", "");
    request.AddAttrib("t", std::string_view("#changed"));
    request.AddAttrib("c", std::string_view("late"));
    std::string data;
    old->GetDataFromXML(&request, data);
  }
  old.Reset();
  EXPECT_EQ(Events, (std::vector<std::string>{"deleted Feed", "changed Feed late while disabled"}));
  Events.clear();
  // The settings outlive the disabling, so the new object loads the same changeonload list and
  // reports both tables again.
  EXPECT_TRUE(Host.EnableQuill(source));
  EXPECT_EQ(Events, (std::vector<std::string>{"added Feed", "changed Feed rows", "changed Feed scores"}));

  // Made first and added later (as the add dialog and a client's "add" do): held until added.
  Events.clear();
  // The source has its object but is not in the host yet, so nobody has been told of it.
  TQuillanPtr made = Host.FactoryByName("TestQuill")->CreateQuillan(true);
  ASSERT_TRUE(made->Quill());
  {
    TXMLUnicode settings;
    settings.LoadFromString("<cfg><changeonload>first</changeonload></cfg>");
    settings.SetCurrentElement(settings.Root());
    quillan::contract::TXMLi xml(&settings);
    // The settings go straight to the object, which reports the change of "first" at this point.
    // The source has to hold it, as the empty Events below shows.
    made->Quill()->LoadFromXML(&xml);
  }
  EXPECT_TRUE(Events.empty());
  made->SetInitialName("Made");
  // With false the held changes stay held after the announcement, leaving the caller time to
  // finish the source before ReportHeldChanges lets them out.
  Host.AddQuill(made, false);
  EXPECT_EQ(Events, (std::vector<std::string>{"added Made"}));
  // Renamed between adding and reporting, the source passes the held change on under its new name:
  // "changed Named first".
  made->SetName("Named");
  Host.ReportHeldChanges(made);
  Host.ReportHeldChanges(made);  // once only
  EXPECT_EQ(Events,
            (std::vector<std::string>{"added Made", "renamed Made to Named", "changed Named first"}));

  // Deleted, nothing more is reported.
  Events.clear();
  // Kept across the deletion, since Value can no longer reach the object and the report has to be
  // provoked through it directly.
  TInterfacePtr<IQuillan> kept = made->Quill();
  EXPECT_TRUE(Host.DeleteQuill(made));
  Value(made, "#changed", "after", "");  // disabled: no object any more
  {
    TXMLUnicode request;
    request.CreateElement("packet", "");
    request.AddAttrib("t", std::string_view("#changed"));
    request.AddAttrib("c", std::string_view("after"));
    std::string data;
    kept->GetDataFromXML(&request, data);
  }
  EXPECT_EQ(Events, (std::vector<std::string>{"deleted Named"}));
}

// The first round deletes the source and the second disables it, each while a reader holds both
// the source and its object. The reader's calls must still work, and the change it provokes is
// passed on or dropped according to which of the two happened.
TEST_F(HostTest, CallsInProgressKeepTheSourceAliveWhileItIsDeleted) {
  TQuillanPtr source = AddSource("Busy", "<value t=\"t\" c=\"c\" r=\"r\" v=\"v\"/>");
  std::atomic<int> changes{0};
  Host.OnQuillanChanged = [&](TQuillan&, std::string_view) { ++changes; };
  for (const bool disable : {false, true}) {
    SCOPED_TRACE(disable ? "disable" : "delete");
    if (!source) source = AddSource("Busy", "<value t=\"t\" c=\"c\" r=\"r\" v=\"v\"/>");
    // A reader resolves the source, holds it, and goes on after the window thread let go.
    TQuillanPtr held = Host.ByName("busy");
    auto object = held->Quill();
    ASSERT_TRUE(object);
    std::thread window([&] {
      if (disable) {
        Host.DisableQuill(held);
      } else {
        Host.DeleteQuill(held);
      }
    });
    // Joined before the reader goes on, so the calls below are sure to run after the host has let
    // go.
    window.join();
    EXPECT_FALSE(held->Quill());
    EXPECT_EQ(Value(held, "t", "c", "r"), "<disabled>");
    // The held object still answers, and its wrapper still takes calls.
    TXMLUnicode request;
    request.CreateElement("packet", "");
    request.AddAttrib("t", std::string_view("#changed"));
    request.AddAttrib("c", std::string_view("table"));
    std::string data;
    object->BeginGetData();
    EXPECT_TRUE(object->GetDataFromXML(&request, data));
    object->EndGetData();
    EXPECT_EQ(data, "1");
    // The object goes before the source that takes its change reports.
    object.Reset();
    held.reset();
    // After a deletion the next round needs a new source, and the empty pointer makes it add one.
    if (!disable) source.reset();
  }
  // A deleted source's changes go nowhere; a disabled one's still count.
  EXPECT_EQ(changes.load(), 1);
}

TEST_F(HostTest, UniqueNamesCountFromOne) {
  // The number is added even when the plain name is free. With Quillan1 and quillan2 taken, the
  // next result is Quillan3, as case makes no difference here either.
  EXPECT_EQ(Host.UniqueName("Quillan"), "Quillan1");
  AddSource("Quillan1", "");
  AddSource("quillan2", "");
  EXPECT_EQ(Host.UniqueName("Quillan"), "Quillan3");
}

// Connection threads look names up, in any letters, while the window thread adds, renames
// and deletes a source; the thread checker watches the name index.
TEST_F(HostTest, ReadersFindSourcesByNameWhileSourcesComeRenameAndGo) {
  struct Steady {
    std::string Name;
    std::string Asked;  // the same name in other letters
  };
  // Spellings that differ in more than ASCII case: a two-byte letter, a three-byte KELVIN SIGN
  // that matches a one-byte K, and a name of 87 letters. The Kelvin literal is split because the
  // "e" after it would be read as another digit of the hex escape.
  const Steady steady[] = {{"Steady", "sTEADY"},
                           {"\xC3\x98rsted", "\xC3\xB8RSTED"},
                           {"\xE2\x84\xAA" "elvin", "KELVIN"},  // KELVIN SIGN
                           {"Long" + std::string(80, 'n') + "ame", "LONG" + std::string(80, 'N') + "AME"}};
  // Filled before the readers start and not changed afterwards, so they can compare against it
  // without a lock.
  std::vector<TQuillanPtr> records;
  for (const Steady& s : steady) {
    records.push_back(AddSource(s.Name, ""));
    ASSERT_TRUE(records.back()) << s.Name;
  }
  const char* moving[] = {"moving", "MOVING", "Moved", "moved", "mOVED"};
  std::atomic<bool> done{false};
  std::atomic<int> missed{0}, strangers{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      // The count bounds a reader even if the window thread is slow; done ends it earlier.
      for (int i = 0; i < 100000 && !done; ++i) {
        // Adding r starts the readers at different names. With 4 steady and 5 moving names, 20
        // steps go through all pairs of the two lists.
        const std::size_t k = static_cast<std::size_t>(i + r) % std::size(steady);
        if (Host.ByName(steady[k].Asked) != records[k]) ++missed;
        if (TQuillanPtr found = Host.ByName(moving[static_cast<std::size_t>(i + r) % std::size(moving)])) {
          // The source may be renamed between the lookup and this call, so one found as "moving"
          // may already be called "Moved". Either name is right, and another one means the index
          // led to a wrong source.
          const std::string name = found->Name();
          if (!quillan::platform::SameTextFold(name, "moving") && !quillan::platform::SameTextFold(name, "moved"))
            ++strangers;
          // The result does not matter; the call reads the object while the window thread may be
          // deleting the source.
          found->Quill();
        }
      }
    });
  }
  std::thread window([&] {
    for (int round = 0; round < 100; ++round) {
      TQuillanPtr source = AddSource("Moving", "");
      if (!source) break;
      Host.RenameQuill(*source, "Moved");
      // Changes the letters' case alone, so the new name matches the entry the source itself
      // already has in the index.
      Host.RenameQuill(*source, "MOVED");
      Host.DeleteQuill(source);
    }
    // Reached after a break too, so the readers are told to stop either way.
    done = true;
  });
  window.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(missed.load(), 0);
  EXPECT_EQ(strangers.load(), 0);
  // A name that still leads somewhere here would be an index entry left behind by a rename or a
  // deletion.
  for (const char* name : moving) EXPECT_FALSE(Host.ByName(name)) << name;
  for (std::size_t k = 0; k < std::size(steady); ++k) EXPECT_EQ(Host.ByName(steady[k].Name), records[k]);
  EXPECT_EQ(Host.QuillCount(), static_cast<int>(std::size(steady)));
}

}  // namespace
