/*
 * Implements the source host in memory on top of a factory taken from a dynamically loaded
 * plug-in. Each record pairs a name and description with a plug-in object, and it counts as
 * enabled just while it holds that object. Create makes and initialises the object, Load feeds it
 * settings, and Release tells it to stop, unlinks it and drops it. Disabling saves the settings
 * into the record first, so enabling can build a new object from them. Tests fill the host with
 * Add and read back the journal, the save count and the records.
 */
#pragma once

// A small host for the window tests: the TestQuill plug-in loaded as the server loads it,
// sources kept by name, and a journal of what the windows asked for. Not the server's
// host: only what the windows reach through ISourceHost.

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "contract/quillan_interfaces.h"
#include "contract/tests/test_quill/test_quill.h"
#include "contract/xml_i.h"
#include "platform/text_fold.h"
#include "server/ui_logic/browse_packet.h"
#include "server/ui_logic/source_host.h"

namespace quillan::server::ui::testing {

using contract::IQuillan;
using contract::IQuillanFactory;
using contract::TInterfacePtr;

class TTestSourceHost final : public ISourceHost {
 public:
  // The record is itself the wrapper that its object is given in Init, so its address must not
  // change while the object lives. That is why the records are held through unique_ptr. It is not
  // reference counted: the list owns it.
  struct TRecord final : contract::TNonRefCountedObject<contract::IQuillanWrapper> {
    std::string Name, Description;
    // True exactly while Object is set: Create sets both and Release clears both.
    bool Enabled = false;
    TInterfacePtr<IQuillan> Object;
    std::string Settings;  // kept settings document while disabled
    void DataChanged(std::string_view) override {}
    void AddLogMessage(bool, std::string_view) override {}
    bool LockFactory() override { return true; }
    bool UnlockFactory() override { return true; }
    std::string GetSourceName() override { return Name; }
  };

  TTestSourceHost() {
    const std::string path = std::string(QUILLAN_BIN_DIR) + "/quillans/" + testquill::kTestQuillFile;
    // RTLD_NOW resolves the symbols at once, so an unresolved one shows up here as a null handle
    // and not later in the middle of a test.
    FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) return;
    auto create = reinterpret_cast<contract::TCreateQuillanFactory>(dlsym(FHandle, contract::kCreateQuillanFactoryName));
    // Stays null when the entry point is not found, and Loaded() then answers false.
    IQuillanFactory* made = nullptr;
    if (create) create(&made, nullptr);
    FFactory = TInterfacePtr<IQuillanFactory>::Adopt(made);
  }
  // The code of the objects and of the factory lies in the library, so they must go before
  // dlclose. The factory is cleared by hand because members are destroyed only after this body,
  // when the library would already be closed.
  ~TTestSourceHost() override {
    for (auto& r : FRecords) Release(*r);
    FRecords.clear();
    FFactory = nullptr;
    if (FHandle) dlclose(FHandle);
  }
  // Has to hold before sources are listed or created, since those methods use the factory without
  // testing it.
  bool Loaded() const { return FFactory.Get() != nullptr; }

  // A source with TestQuill settings (the children of <settings>), enabled.
  TRecord& Add(const std::string& Name, const std::string& SettingsXml = {}) {
    // Skips Configure and the journal, unlike AddSource, so setting up a test leaves no trace
    // among the recorded calls. The returned reference survives later additions, because the list
    // moves pointers and not records.
    auto r = std::make_unique<TRecord>();
    r->Name = Name;
    Create(*r);
    Load(*r, "<settings>" + SettingsXml + "</settings>");
    FRecords.push_back(std::move(r));
    return *FRecords.back();
  }
  TRecord* Find(const std::string& Name) {
    // Ignores case, so "clock" finds "Clock". The lookups by name in the other methods go through
    // here, apart from the one in DeleteSource.
    for (auto& r : FRecords)
      if (platform::SameTextFold(r->Name, Name)) return r.get();
    return nullptr;
  }
  size_t Count() const { return FRecords.size(); }

  std::vector<std::string> Journal;  // what the windows did
  int Saves = 0;
  std::int32_t PortNum = 8888;

  std::vector<TFactoryInfo> Factories() override {
    return {{FFactory->GetName(), FFactory->GetDescription()}};
  }
  std::vector<TSourceInfo> Sources() override {
    std::vector<TSourceInfo> out;
    int i = 0;
    for (auto& r : FRecords) {
      TSourceInfo s;
      // Counts from 1 in list order, so the numbers close up after a delete.
      s.Index = ++i;
      s.Name = r->Name;
      s.Description = r->Description;
      s.TypeName = FFactory->GetName();
      s.Enabled = r->Enabled;
      // A disabled record has no object to ask, so these fields keep their defaults.
      if (r->Enabled) {
        s.ConfigDescription = r->Object->GetConfigDescription();
        contract::TQuillanCaps caps;
        r->Object->GetCaps(caps);
        s.HasRuntimeForm = caps.bHasRuntimeForm;
        s.ObjectName = r->Object->GetName();
      }
      out.push_back(std::move(s));
    }
    return out;
  }
  // There is a single factory, so the index only goes into the journal. An empty result means that
  // no source was added.
  std::string AddSource(int FactoryIndex) override {
    Journal.push_back("AddSource(" + std::to_string(FactoryIndex) + ")");
    auto r = std::make_unique<TRecord>();
    if (!Create(*r)) return {};
    // A declined configuration releases the object before the record is dropped, so it is not left
    // linked to a wrapper that no longer exists.
    if (!r->Object->Configure()) {
      Release(*r);
      return {};
    }
    // Takes the lowest free number: with Quillan1 and Quillan3 present the new source becomes
    // Quillan2.
    for (int n = 1;; ++n)
      if (!Find("Quillan" + std::to_string(n))) {
        r->Name = "Quillan" + std::to_string(n);
        break;
      }
    FRecords.push_back(std::move(r));
    // Read from the list, because r is empty after the move.
    return FRecords.back()->Name;
  }
  bool ConfigureSource(const std::string& Name) override {
    Journal.push_back("Configure(" + Name + ")");
    TRecord* r = Find(Name);
    return r && r->Enabled && r->Object->Configure();
  }
  void ShowRuntime(const std::string& Name) override { Journal.push_back("ShowRuntime(" + Name + ")"); }
  bool RenameSource(const std::string& Name, const std::string& NewName) override {
    Journal.push_back("Rename(" + Name + "," + NewName + ")");
    TRecord* r = Find(Name);
    // Takes the new name as it comes. Empty and duplicate names are refused earlier, in the
    // window.
    if (r) r->Name = NewName;
    return r != nullptr;
  }
  bool SetDescription(const std::string& Name, const std::string& Description) override {
    TRecord* r = Find(Name);
    if (r) r->Description = Description;
    return r != nullptr;
  }
  bool DeleteSource(const std::string& Name) override {
    Journal.push_back("Delete(" + Name + ")");
    // Compares names exactly, where Find ignores case, so the caller passes the stored spelling.
    auto it = std::find_if(FRecords.begin(), FRecords.end(), [&](auto& r) { return r->Name == Name; });
    if (it == FRecords.end()) return false;
    // Only an enabled source has an object to tell. The notice comes before Release, which unlinks
    // and drops the object.
    if ((*it)->Enabled) (*it)->Object->BeforeDelete();
    Release(**it);
    FRecords.erase(it);
    return true;
  }
  bool SetSourceEnabled(const std::string& Name, bool Enabled) override {
    Journal.push_back(std::string(Enabled ? "Enable(" : "Disable(") + Name + ")");
    TRecord* r = Find(Name);
    // An unchanged state is refused, so a second enable cannot replace a live object.
    if (!r || r->Enabled == Enabled) return false;
    if (Enabled) {
      Create(*r);
      Load(*r, r->Settings);
    } else {
      foundation::TXMLUnicode doc;
      // The root element stays open while the object writes its settings into it. The text has to
      // be stored before Release, since it is all that remains of the object.
      doc.CreateElement("settings");
      contract::TXMLi xml(&doc);
      r->Object->SaveToXML(&xml);
      doc.CloseElement();
      doc.SetWriteDocType(false);
      doc.SaveToString(r->Settings, false);
      Release(*r);
    }
    return true;
  }
  std::vector<std::string> GetTables(const std::string& Name) override {
    TRecord* r = Find(Name);
    return r && r->Enabled ? GetTableList(*r->Object) : std::vector<std::string>{};
  }
  bool BrowseDocument(const std::string& Name, const std::string& Table, foundation::TXMLUnicode& Doc) override {
    TRecord* r = Find(Name);
    // Cleared before the checks, so a source that is gone or disabled yields an empty document and
    // not the data of the last call.
    Doc.Clear();
    if (!r || !r->Enabled) return false;
    BuildBrowsePacket(*r->Object, r->Name, Table, Doc);
    return true;
  }
  // Counted apart from the journal, so tests can check the number of writes on its own.
  void SaveConfiguration() override { ++Saves; }
  bool WriteConfiguration(const std::string& FileName, const std::string& Only) override {
    Journal.push_back("Write(" + FileName + "," + Only + ")");
    return true;
  }
  bool ReadConfiguration(const std::string& FileName, bool Append) override {
    Journal.push_back("Read(" + FileName + "," + (Append ? "1" : "0") + ")");
    return true;
  }
  std::int32_t Port() override { return PortNum; }
  std::string VersionText() override { return "1.0 build 7"; }
  void StopBatch() override { Journal.push_back("StopBatch"); }
  void StartBatch() override { Journal.push_back("StartBatch"); }
  void RestartProtocolServer() override { Journal.push_back("RestartProtocolServer"); }
  void Shutdown() override { Journal.push_back("Shutdown"); }

 private:
  bool Create(TRecord& r) {
    TInterfacePtr<IQuillan> object;
    // On failure the record is left untouched, without an object and not enabled.
    if (!FFactory->CreateQuillan(object) || !object) return false;
    r.Object = object;
    r.Object->Init(&r);
    r.Enabled = true;
    return true;
  }
  static void Load(TRecord& r, const std::string& Settings) {
    foundation::TXMLUnicode doc;
    // An empty text would not parse as XML, so an empty root element takes its place.
    doc.LoadFromString(Settings.empty() ? "<settings/>" : Settings);
    doc.SetRoot();
    contract::TXMLi xml(&doc);
    r.Object->LoadFromXML(&xml);
  }
  static void Release(TRecord& r) {
    // A record that is already disabled has no object, so releasing it again does nothing. The
    // object is told and unlinked while the reference still keeps it alive.
    if (r.Object) {
      r.Object->BeforeShutdown();
      r.Object->UnlinkWrapper();
    }
    r.Object = nullptr;
    r.Enabled = false;
  }

  void* FHandle = nullptr;
  TInterfacePtr<IQuillanFactory> FFactory;
  std::vector<std::unique_ptr<TRecord>> FRecords;
};

// Settings of a grid source with table "scores" (columns home, away; rows "" and "2") and
// table "roster".
inline const char* kScoresSettings =
    "<mode>2</mode>"
    "<value t=\"scores\" c=\"home\" r=\"1\" v=\"3\"/><value t=\"scores\" c=\"away\" r=\"1\" v=\"1\"/>"
    "<value t=\"scores\" c=\"home\" r=\"2\" v=\"5\"/><value t=\"scores\" c=\"away\" r=\"2\" v=\"0\"/>"
    "<value t=\"roster\" c=\"player\" r=\"1\" v=\"Ann\"/>";

}  // namespace quillan::server::ui::testing
