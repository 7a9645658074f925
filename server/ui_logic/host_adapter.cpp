/*
 * Carries out the windows' commands on the plug-in host and the configuration file. Calls on a
 * named source that need its live plug-in object, such as configuring or browsing, go through
 * Object, which yields one for enabled sources only. Renaming, describing, deleting and enabling
 * work on the host's record instead and so reach disabled sources too. Plug-in methods called
 * directly here are wrapped in GuardedPluginCall.
 */
#include "server/ui_logic/host_adapter.h"

#include "server/ui_logic/browse_packet.h"

namespace quillan::server::ui {

TQuillanHostAdapter::TQuillanHostAdapter(TQuillanFactories& Host, TConfigurationFile& Configuration)
    : FHost(Host), FConfiguration(Configuration) {}

// Record, when given, receives the host's record even if the source is disabled, or null for an
// unknown name; only the returned object tells whether the source can be used.
TInterfacePtr<IQuillan> TQuillanHostAdapter::Object(const std::string& Name, TQuillanPtr* Record) {
  TQuillanPtr q = FHost.ByName(Name);
  if (Record) *Record = q;
  return q && q->Enabled() ? q->Quill() : nullptr;
}

std::vector<TFactoryInfo> TQuillanHostAdapter::Factories() {
  std::vector<TFactoryInfo> out;
  for (int i = 0; i < FHost.Count(); ++i) {
    TQuillanFactory* f = FHost.GetItem(i);
    std::string description;
    GuardedPluginCall("GetDescription", f->Name(), [&] { description = f->Factory()->GetDescription(); });
    // Added even without a description, so that a position in this list stays the FactoryIndex
    // that AddSource expects.
    out.push_back({f->Name(), description});
  }
  return out;
}

std::vector<TSourceInfo> TQuillanHostAdapter::Sources() {
  std::vector<TSourceInfo> out;
  int index = 0;
  for (const TQuillanPtr& q : FHost.Quills()) {
    TSourceInfo s;
    s.Index = ++index;
    s.Name = q->Name();
    s.Description = q->Description();
    s.TypeName = q->Factory() ? q->Factory()->Name() : std::string();
    s.Enabled = q->Enabled();
    // A disabled source keeps the defaults for its configuration text, runtime form flag and
    // object name; no plug-in call is made for it.
    if (TInterfacePtr<IQuillan> object = q->Enabled() ? q->Quill() : nullptr) {
      GuardedPluginCall("GetConfigDescription", s.Name, [&] { s.ConfigDescription = object->GetConfigDescription(); });
      contract::TQuillanCaps caps;
      GuardedPluginCall("GetCaps", s.Name, [&] { object->GetCaps(caps); });
      s.HasRuntimeForm = caps.bHasRuntimeForm;
      GuardedPluginCall("GetName", s.Name, [&] { s.ObjectName = object->GetName(); });
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string TQuillanHostAdapter::AddSource(int FactoryIndex) {
  TQuillanFactory* factory = FactoryIndex >= 0 && FactoryIndex < FHost.Count() ? FHost.GetItem(FactoryIndex) : nullptr;
  if (!factory) return {};
  TQuillanPtr record = factory->CreateQuillan(true);
  TInterfacePtr<IQuillan> object = record ? record->Quill() : nullptr;
  if (!object) return {};
  bool confirmed = false;
  // Configure runs before the record is registered, so a cancelled configuration leaves nothing in
  // the host to remove; confirmed stays false unless Configure answers true.
  GuardedPluginCall("Configure", factory->Name(), [&] { confirmed = object->Configure(); });
  if (!confirmed) {
    GuardedPluginCall("BeforeShutdown", factory->Name(), [&] { object->BeforeShutdown(); });
    return {};
  }
  // The record was made with its object: it is enabled once it is registered.
  FHost.AddQuill(record);
  return record->Name();
}

bool TQuillanHostAdapter::ConfigureSource(const std::string& Name) {
  TInterfacePtr<IQuillan> object = Object(Name);
  if (!object) return false;
  bool result = false;
  GuardedPluginCall("Configure", Name, [&] { result = object->Configure(); });
  return result;
}

void TQuillanHostAdapter::ShowRuntime(const std::string& Name) {
  if (TInterfacePtr<IQuillan> object = Object(Name)) GuardedPluginCall("ShowRuntime", Name, [&] { object->ShowRuntime(); });
}

// NewName is stored as given; the tests for blank and taken names are in CheckNewName and belong
// before this call.
bool TQuillanHostAdapter::RenameSource(const std::string& Name, const std::string& NewName) {
  TQuillanPtr q = FHost.ByName(Name);
  if (!q) return false;
  q->SetName(NewName);
  return true;
}

bool TQuillanHostAdapter::SetDescription(const std::string& Name, const std::string& Description) {
  TQuillanPtr q = FHost.ByName(Name);
  if (!q) return false;
  q->SetDescription(Description);
  return true;
}

bool TQuillanHostAdapter::DeleteSource(const std::string& Name) {
  TQuillanPtr q = FHost.ByName(Name);
  return q && FHost.DeleteQuill(q);
}

// False also covers a source that is already in the wanted state, such as disabling a disabled
// one. Enabling passes on what EnableQuill answers.
bool TQuillanHostAdapter::SetSourceEnabled(const std::string& Name, bool Enabled) {
  TQuillanPtr q = FHost.ByName(Name);
  if (!q || q->Enabled() == Enabled) return false;
  if (Enabled) return FHost.EnableQuill(q);
  FHost.DisableQuill(q);
  return true;
}

std::vector<std::string> TQuillanHostAdapter::GetTables(const std::string& Name) {
  TInterfacePtr<IQuillan> object = Object(Name);
  return object ? GetTableList(*object) : std::vector<std::string>{};
}

bool TQuillanHostAdapter::BrowseDocument(const std::string& Name, const std::string& Table,
                                         foundation::TXMLUnicode& Doc) {
  // Emptied before the lookup, so a false return does not leave an earlier source's data in Doc.
  Doc.Clear();
  TQuillanPtr record;
  TInterfacePtr<IQuillan> object = Object(Name, &record);
  if (!object) return false;
  BuildBrowsePacket(*object, record->Name(), Table, Doc);
  return true;
}

void TQuillanHostAdapter::SaveConfiguration() { FConfiguration.SaveConfiguration(); }

// An empty OnlySource writes the whole configuration; a name the host does not know gives false
// without a write.
bool TQuillanHostAdapter::WriteConfiguration(const std::string& FileName, const std::string& OnlySource) {
  if (OnlySource.empty()) return FConfiguration.WriteConfiguration(FileName);
  TQuillanPtr q = FHost.ByName(OnlySource);
  return q && FConfiguration.WriteSourceConfiguration(FileName, q);
}

bool TQuillanHostAdapter::ReadConfiguration(const std::string& FileName, bool Append) {
  return Append ? FConfiguration.AppendConfiguration(FileName) : FConfiguration.LoadSavedConfiguration(FileName);
}

}  // namespace quillan::server::ui
