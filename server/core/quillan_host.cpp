/*
 * Hosts the plug-ins and the sources made from them. EnumFactories loads the libraries; a source
 * is then a record that outlives its plug-in object, so it can be disabled, keep its settings and
 * be enabled again. Calls into plug-ins go through GuardedPluginCall or a catch-all, which stops
 * their exceptions. FLock guards the lists and is taken again by nested calls, so it must be
 * recursive; FNamesLock guards the name index and FMutex a record's fields, taken in that order.
 * Objects are released before their library is unloaded.
 */
#include "server/core/quillan_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "contract/xml_i.h"
#include "platform/text_fold.h"
#include "server/core/server_log.h"

namespace quillan::server {

using contract::TXMLi;
using foundation::TXMLElement;
using foundation::TXMLUnicode;

namespace {

// Rethrows the stored exception to learn its type; what is not a std::exception has no text to
// offer.
std::string ExceptionMessage(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Index key of a name: names that differ in case alone share one key, so "Scores" and "SCORES" are
// the same source to a lookup.
std::string Key(std::string_view Name) { return platform::FoldCase(Name); }

// Key(Text) into Out (room for Text.size() characters) when Text is ASCII; false otherwise.
bool FoldAscii(std::string_view Text, char* Out) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    // Other characters need the full folding of Key; Out may be partly filled by then and is not
    // to be used.
    if (c >= 0x80) return false;
    Out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return true;
}

// The plug-in object's one-line description, or "" when it throws.
std::string ConfigDescription(TQuillan& Quill, IQuillan* Object) {
  std::string text;
  if (Object != nullptr)
    GuardedPluginCall("GetConfigDescription", Quill.Name(), [&] { text = Object->GetConfigDescription(); });
  return text;
}

}  // namespace

// Returns true when Call ran to its end. On an exception it logs the message, copies it to Why if
// given, and returns false; on success Why keeps what it held.
bool GuardedPluginCall(std::string_view What, std::string_view Source, const std::function<void()>& Call,
                       std::string* Why) {
  try {
    Call();
    return true;
  } catch (...) {
    const std::string message = ExceptionMessage(std::current_exception());
    if (Why != nullptr) *Why = message;
    ServerLog("*Exception in " + std::string(What) + " of " + std::string(Source) + ": " + message, true);
    return false;
  }
}

// Copies attributes, text and children recursively but not the element's own name, which the
// caller chose when making Target. Attributes already on Target are overwritten by name, and an
// empty source text leaves Target's text alone.
void CopyElementContent(const TXMLElement& Source, TXMLUnicode& TargetDocument, TXMLElement& Target) {
  for (int i = 0; i < Source.AttributeCount(); ++i) {
    const foundation::TXMLAttribute* a = Source.Attributes().GetValue(i);
    Target.AddOrUpdateAttribute(a->Name(), a->Value());
  }
  if (!Source.Text().Value().empty()) Target.Text().SetValue(Source.Text().Value());
  for (int i = 0; i < Source.Count(); ++i) {
    const TXMLElement* child = Source.GetElement(i);
    // A CDATA child is made by its own call, as NewElement would turn it into an ordinary element.
    if (child->IsCDATA()) {
      TargetDocument.NewCDATAElement(&Target, child->Text().Value());
      continue;
    }
    TXMLElement* copy = TargetDocument.NewElement(&Target, child->Name());
    CopyElementContent(*child, TargetDocument, *copy);
  }
}

// ---------------------------------------------------------------------------------------
// TQuillan

TQuillan::TQuillan(TQuillanFactory* Factory) : FFactory(Factory) {}

TQuillan::~TQuillan() {
  TInterfacePtr<IQuillan> object;
  {
    std::lock_guard lock(FMutex);
    // Moved out so that the release below runs without the mutex: the plug-in's clean-up may call
    // back into this record, whose methods take it.
    object = std::move(FQuillan);
  }
  try {
    object.Reset();
  } catch (...) {
  }
}

std::string TQuillan::Name() const {
  std::lock_guard lock(FMutex);
  return FName;
}

// Sets the name alone. For a registered source use SetName, which also moves the index entry and
// tells the clients.
void TQuillan::SetInitialName(std::string_view Value) {
  std::lock_guard lock(FMutex);
  FName = Value;
}

void TQuillan::SetName(std::string_view Value) {
  TQuillanFactory* factory = Factory();
  if (factory != nullptr) {
    factory->Factories()->RenameQuill(*this, Value);
  } else {
    SetInitialName(Value);
  }
}

TQuillanFactory* TQuillan::Factory() const {
  std::lock_guard lock(FMutex);
  return FFactory;
}

TInterfacePtr<IQuillan> TQuillan::Quill() const {
  std::lock_guard lock(FMutex);
  return FQuillan;
}

bool TQuillan::Enabled() const {
  std::lock_guard lock(FMutex);
  return FEnabled;
}

std::string TQuillan::Description() const {
  std::lock_guard lock(FMutex);
  return FDescription;
}

void TQuillan::SetDescription(std::string_view Value) {
  std::lock_guard lock(FMutex);
  FDescription = Value;
}

// Target loses its content first and stays without a root when no settings are kept; LoadSettings
// then supplies an empty one.
void TQuillan::CopyLastConfig(TXMLUnicode& Target) const {
  std::lock_guard lock(FMutex);
  Target.Clear();
  if (FLastConfig.Root() == nullptr) return;
  TXMLElement* root = Target.NewElement(nullptr, FLastConfig.Root()->Name());
  CopyElementContent(*FLastConfig.Root(), Target, *root);
  Target.SetCurrentElement(root);
}

void TQuillan::KeepSettings(const TXMLElement& Settings) {
  std::lock_guard lock(FMutex);
  FLastConfig.Clear();
  // The root is named "settings" whatever the given element is called.
  TXMLElement* root = FLastConfig.NewElement(nullptr, "settings");
  CopyElementContent(Settings, FLastConfig, *root);
}

// Adds a quill element describing the source. Without a factory or a plug-in object it returns
// false and leaves Packet as it was, so the server pushes nothing for a disabled source.
bool TQuillan::ToPacket(TXMLUnicode& Packet) {
  TQuillanFactory* factory = Factory();
  TInterfacePtr<IQuillan> object = Quill();
  if (factory == nullptr || !object) return false;
  // Stays 0 when the plug-in throws.
  std::int32_t mode = 0;
  GuardedPluginCall("GetRepresentMode", Name(), [&] { mode = object->GetRepresentMode(); });
  Packet.CreateElement("quill", "");
  Packet.AddAttrib("name", std::string_view(Name()));
  Packet.AddAttrib("fname", std::string_view(factory->Name()));
  Packet.AddAttrib("presmode", mode);
  Packet.AddAttrib("factoryuid", std::string_view(std::to_string(factory->UID())));
  Packet.CloseElement();
  return true;
}

void TQuillan::DataChanged(std::string_view Table) {
  TQuillanFactory* factory = nullptr;
  {
    std::lock_guard lock(FMutex);
    // Decided under the mutex, reported after it is released: the handler asks for the source's
    // name, which takes the same mutex.
    if (FFactory == nullptr || !TakeChangeLocked(Table)) return;
    factory = FFactory;
  }
  factory->Factories()->DoQuillanChanged(*this, Table);
}

bool TQuillan::TakeChangeLocked(std::string_view Table) {
  switch (FChangeDelivery) {
    case TChangeDelivery::cdDeliver:
      return true;
    case TChangeDelivery::cdHold:
      // A table is held once, in order of first report: "a", "b", "a" leaves "a", "b".
      if (std::find(FHeldChanges.begin(), FHeldChanges.end(), Table) == FHeldChanges.end())
        FHeldChanges.emplace_back(Table);
      return false;
    case TChangeDelivery::cdDrop:
      break;
  }
  return false;
}

void TQuillan::HoldChanges() {
  std::lock_guard lock(FMutex);
  FChangeDelivery = TChangeDelivery::cdHold;
  FHeldChanges.clear();
}

void TQuillan::DropChanges() {
  std::lock_guard lock(FMutex);
  FChangeDelivery = TChangeDelivery::cdDrop;
  FHeldChanges.clear();
}

// Switches from holding to direct delivery and hands over what was held, in one step under the
// mutex, so a report lands either in the list or with the handler. A source whose changes are
// dropped stays that way and yields an empty list, as does a second call.
std::vector<std::string> TQuillan::DeliverChanges() {
  std::lock_guard lock(FMutex);
  if (FChangeDelivery != TChangeDelivery::cdHold) return {};
  FChangeDelivery = TChangeDelivery::cdDeliver;
  return std::exchange(FHeldChanges, {});
}

void TQuillan::AddLogMessage(bool IsError, std::string_view Msg) {
  TQuillanFactory* factory = Factory();
  const std::string type = factory != nullptr ? factory->Name() : std::string();
  // Type "Clock" and name "Desk" give "Clock (Desk) text"; without a factory the type is empty.
  std::string line = type;
  line.append(" (").append(Name()).append(") ").append(Msg);
  SourceLog(IsError, type, Name(), Msg, line);
}

// False covers three cases alike: no factory, a plug-in that threw and one that answered no.
bool TQuillan::LockFactory() {
  TQuillanFactory* factory = Factory();
  bool result = false;
  if (factory != nullptr && factory->Factory() != nullptr)
    GuardedPluginCall("FactoryLock", Name(), [&] { result = factory->Factory()->FactoryLock(); });
  return result;
}

bool TQuillan::UnlockFactory() {
  TQuillanFactory* factory = Factory();
  bool result = false;
  if (factory != nullptr && factory->Factory() != nullptr)
    GuardedPluginCall("FactoryUnlock", Name(), [&] { result = factory->Factory()->FactoryUnlock(); });
  return result;
}

std::string TQuillan::GetSourceName() { return Name(); }

// ---------------------------------------------------------------------------------------
// TQuillanFactory

TQuillanFactory::TQuillanFactory(TQuillanFactories* Factories, void* LibraryHandle,
                                 TInterfacePtr<IQuillanFactory> Factory)
    : FFactories(Factories), FLibraryHandle(LibraryHandle), FFactory(std::move(Factory)) {
  // A throw leaves the name or the UID at its initial value; the factory is still built.
  GuardedPluginCall("GetName", "factory", [&] { FName = FFactory->GetName(); });
  GuardedPluginCall("GetUID", "factory", [&] { FUID = FFactory->GetUID(); });
}

// Order matters: source objects, then the factory object, then the library, since the code that
// destroys them lies in that library. The records may live on with their other holders, so they
// are cut off from this factory first.
TQuillanFactory::~TQuillanFactory() {
  for (const TQuillanPtr& record : FItems) {
    TInterfacePtr<IQuillan> object;
    {
      std::lock_guard lock(record->FMutex);
      object = std::move(record->FQuillan);
      record->FFactory = nullptr;
    }
    try {
      object.Reset();
    } catch (...) {
    }
  }
  FItems.clear();
  try {
    FFactory.Reset();
  } catch (...) {
  }
  if (FLibraryHandle != nullptr) dlclose(FLibraryHandle);
}

int TQuillanFactory::Count() const {
  // The item list belongs to the host's lock; the factory has none of its own.
  std::lock_guard lock(FFactories->FLock);
  return static_cast<int>(FItems.size());
}

// Makes and initialises a plug-in object for Record. On failure Object is empty and Why holds the
// reason: the exception's text, the plug-in's last error, or a fixed sentence when that is empty.
bool TQuillanFactory::MakeObject(TQuillan& Record, TInterfacePtr<IQuillan>& Object, std::string& Why) {
  bool created = false;
  if (!GuardedPluginCall("CreateQuillan", FName, [&] { created = FFactory->CreateQuillan(Object); }, &Why)) {
    Object.Reset();
    return false;
  }
  if (!created || !Object) {
    std::string error;
    GuardedPluginCall("GetLastError", FName, [&] { error = FFactory->GetLastError(); });
    Why = error.empty() ? std::string("the plug-in made no source object") : error;
    Object.Reset();
    return false;
  }
  IQuillan* object = Object.Get();
  // Init gets the record's address, so the record must outlive the object's use of it. An object
  // whose Init threw may have started work, hence BeforeShutdown ahead of the release.
  if (!GuardedPluginCall("Init", FName, [&] { object->Init(&Record); }, &Why)) {
    GuardedPluginCall("BeforeShutdown", FName, [&] { object->BeforeShutdown(); });
    Object.Reset();
    return false;
  }
  return true;
}

// Returns a record in any case; if the object could not be made, the record is without one and Why
// tells the reason. The record is not registered until AddQuill.
TQuillanPtr TQuillanFactory::CreateQuillan(bool Enabled, std::string* Why) {
  auto record = std::make_shared<TQuillan>(this);
  if (Enabled) {
    TInterfacePtr<IQuillan> object;
    std::string why;
    if (MakeObject(*record, object, why)) {
      std::lock_guard lock(record->FMutex);
      // Placed in the record after Init has succeeded, so Quill() does not hand out an object that
      // is still being initialised.
      record->FQuillan = std::move(object);
      record->FEnabled = true;
    } else if (Why != nullptr) {
      *Why = why;
    }
  }
  return record;
}

// ---------------------------------------------------------------------------------------
// TQuillanFactories

TQuillanFactories::TQuillanFactories() = default;

// Sources are shut down while their factories exist; then objects and libraries go.
TQuillanFactories::~TQuillanFactories() {
  ShutdownQuillans();
  ClearFactories();
}

void TQuillanFactories::ClearFactories() {
  std::vector<std::unique_ptr<TQuillanFactory>> factories;
  std::vector<TQuillanPtr> retired;
  {
    std::lock_guard lock(FLock);
    // Swapped out under the lock and destroyed outside it, so plug-in clean-up code does not run
    // with FLock held by this method.
    factories.swap(FItems);
    retired.swap(FRetired);
  }
  // Objects first (retired ones included), while every library is still loaded.
  for (const TQuillanPtr& record : retired) {
    TInterfacePtr<IQuillan> object;
    {
      std::lock_guard lock(record->FMutex);
      object = std::move(record->FQuillan);
      record->FFactory = nullptr;
    }
    try {
      object.Reset();
    } catch (...) {
    }
  }
  factories.clear();
}

namespace {
// The OpenMP runtime, which the plug-ins' toolkit libraries pull in, allocates in its
// constructor and cannot give that back when unloading a plug-in unmaps it: once a plug-in
// has loaded it, it stays until the process ends.
void PinUnloadUnsafeLibraries() {
  // RTLD_NOLOAD finds the library if it is loaded already and does not load it; RTLD_NODELETE
  // marks it to stay. The dlclose gives back the reference this call took, not the mark.
  for (const char* name : {"libgomp.so.1"})
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
}
}  // namespace

// Replaces the loaded plug-ins with those found in FilePath, so sources are shut down first and
// factory pointers obtained earlier become invalid. An unreadable folder gives an empty list, and
// an error while walking it keeps what was loaded so far.
void TQuillanFactories::EnumFactories(const std::string& FilePath, contract::TAppHandle AppHandle) {
  namespace fs = std::filesystem;
  ShutdownQuillans();
  ClearFactories();
  std::vector<std::unique_ptr<TQuillanFactory>> loaded;
  std::error_code ec;
  for (fs::directory_iterator it(FilePath, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    std::string extension = file.extension().string();
    // Lower-cased for the comparison, so "Clock.QPL" counts as well.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".qpl") continue;
    // RTLD_NOW makes an unresolved symbol fail here, where it is logged, and not in a later call;
    // RTLD_LOCAL keeps one plug-in's symbols from serving another.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      ServerLog("Could not load plug-in " + file.string() + ": " + (error ? error : "unknown error"), true);
      continue;
    }
    // Done before the checks below, because a plug-in refused there is unloaded at once.
    PinUnloadUnsafeLibraries();
    auto create = reinterpret_cast<contract::TCreateQuillanFactory>(dlsym(handle, contract::kCreateQuillanFactoryName));
    IQuillanFactory* raw = nullptr;
    bool ok = create != nullptr;
    if (ok) ok = GuardedPluginCall("CreateQuillanFactory", file.filename().string(), [&] { create(&raw, AppHandle); });
    if (!ok || raw == nullptr) {
      ServerLog("Could not load plug-in " + file.string() + ": " +
                    (create == nullptr ? "no CreateQuillanFactory export" : "no factory"),
                true);
      dlclose(handle);
      continue;
    }
    // From here the factory owns the handle and closes it in its destructor.
    auto factory = std::make_unique<TQuillanFactory>(this, handle, TInterfacePtr<IQuillanFactory>::Adopt(raw));
    factory->FLibraryFile = file.string();
    loaded.push_back(std::move(factory));
  }
  // Folder order is arbitrary, so the list is sorted by name without regard to case; equal names
  // keep the order in which they were found.
  std::stable_sort(loaded.begin(), loaded.end(),
                   [](const auto& a, const auto& b) { return platform::CompareTextFold(a->Name(), b->Name()) < 0; });
  std::lock_guard lock(FLock);
  FItems = std::move(loaded);
}

int TQuillanFactories::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FItems.size());
}

TQuillanFactory* TQuillanFactories::GetItem(int Index) const {
  std::lock_guard lock(FLock);
  // The pointer is borrowed: it holds until the factories are cleared. An index out of range gives
  // null.
  return Index >= 0 && Index < static_cast<int>(FItems.size()) ? FItems[static_cast<size_t>(Index)].get() : nullptr;
}

TQuillanFactory* TQuillanFactories::FactoryByName(std::string_view Name) const {
  std::lock_guard lock(FLock);
  for (const auto& f : FItems)
    if (platform::SameTextFold(f->Name(), Name)) return f.get();
  return nullptr;
}

TQuillanFactory* TQuillanFactories::FactoryByUID(std::uint32_t Code) const {
  std::lock_guard lock(FLock);
  for (const auto& f : FItems)
    if (f->UID() == Code) return f.get();
  return nullptr;
}

// Takes the names lock alone, shared, so lookups do not wait for plug-in calls made under FLock.
// The returned pointer keeps the record alive after the lock is gone.
TQuillanPtr TQuillanFactories::ByName(std::string_view Name) const {
  // A request's source name is nearly always short ASCII: folded on the stack.
  char room[64];
  std::string folded;
  std::string_view key;
  // A name of exactly 64 characters still fits, as no terminator is stored.
  if (Name.size() <= sizeof room && FoldAscii(Name, room)) {
    key = std::string_view(room, Name.size());
  } else {
    folded = Key(Name);
    key = folded;
  }
  std::shared_lock lock(FNamesLock);
  const auto it = FNames.find(key);
  return it == FNames.end() ? nullptr : it->second;
}

std::vector<TQuillanPtr> TQuillanFactories::Quills() const {
  // A copy, so callers can walk it and call plug-ins without the lock; a source in it may be
  // deleted meanwhile.
  std::lock_guard lock(FLock);
  return FQuills;
}

int TQuillanFactories::QuillCount() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FQuills.size());
}

TQuillanPtr TQuillanFactories::GetQuillan(int Index) const {
  std::lock_guard lock(FLock);
  return Index >= 0 && Index < static_cast<int>(FQuills.size()) ? FQuills[static_cast<size_t>(Index)] : nullptr;
}

// Returns Base with the lowest free number, counting from 1: with "Quillan1" and "Quillan3" taken
// it gives "Quillan2". The number is added even when Base itself is free. AddQuill holds FLock
// from this call to the registration, so its name is still free then.
std::string TQuillanFactories::UniqueName(std::string_view Base) const {
  std::lock_guard lock(FLock);
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = std::string(Base) + std::to_string(n);
    if (!ByName(candidate)) return candidate;
  }
}

void TQuillanFactories::AddQuill(const TQuillanPtr& Quill, bool ReportChanges) {
  {
    std::lock_guard lock(FLock);
    // The name must be settled before RegisterQuill, which builds the index key from it.
    if (Quill->Name().empty()) Quill->SetInitialName(UniqueName("Quillan"));
    if (TQuillanFactory* factory = Quill->Factory()) factory->FItems.push_back(Quill);
    RegisterQuill(Quill);
  }
  if (ReportChanges) ReportHeldChanges(Quill);
}

void TQuillanFactories::ReportHeldChanges(const TQuillanPtr& Quill) {
  {
    // Only an announced source: registered, with its plug-in object.
    std::lock_guard lock(FLock);
    // On these early returns the changes stay held in the record, for a later call once it is
    // registered and enabled.
    if (!Quill->Enabled() || !Quill->Quill()) return;
    if (std::find(FQuills.begin(), FQuills.end(), Quill) == FQuills.end()) return;
  }
  // Outside the host's lock, as the plug-in's own threads report changes.
  for (const std::string& table : Quill->DeliverChanges()) DoQuillanChanged(*Quill, table);
}

void TQuillanFactories::RegisterQuill(const TQuillanPtr& Quill) {
  std::lock_guard lock(FLock);
  FQuills.push_back(Quill);
  std::string key = Key(Quill->Name());
  {
    std::lock_guard names(FNamesLock);
    // A second source with the same key takes over the entry; the first stays in FQuills but is no
    // longer found by name.
    FNames.insert_or_assign(std::move(key), Quill);
  }
  // Announced after indexing, so whoever reacts to the news can already look the source up.
  if (Quill->Enabled() && Quill->Quill()) DoQuillanAdded(*Quill);
}

void TQuillanFactories::Unindex(const TQuillanPtr& Quill) {
  const std::string key = Key(Quill->Name());
  std::lock_guard names(FNamesLock);
  const auto it = FNames.find(key);
  // The entry may belong to another source with the same key; that one must stay.
  if (it != FNames.end() && it->second == Quill) FNames.erase(it);
}

void TQuillanFactories::DoQuillanAdded(TQuillan& Quill) {
  if (OnQuillanAdded) {
    try {
      OnQuillanAdded(Quill);
    } catch (...) {
    }
  }
  ServerLog(Quill.Name() + " added: " + ConfigDescription(Quill, Quill.Quill().Get()), true);
}

// Call this while the record still has its object: the object's description goes to the log, and
// the server's handler builds its packet from it.
void TQuillanFactories::DoQuillanDeleted(TQuillan& Quill) {
  TInterfacePtr<IQuillan> object = Quill.Quill();
  // A source without an object was never announced: nothing to take back.
  if (!object) return;
  ServerLog(Quill.Name() + " deleted: " + ConfigDescription(Quill, object.Get()), true);
  if (OnQuillanDeleted) {
    try {
      OnQuillanDeleted(Quill);
    } catch (...) {
    }
  }
}

void TQuillanFactories::DoQuillanChanged(TQuillan& Quill, std::string_view Table) {
  if (!OnQuillanChanged) return;
  // Changes arrive from plug-in threads, so an exception let through here would travel back into
  // plug-in code.
  try {
    OnQuillanChanged(Quill, Table);
  } catch (...) {
  }
}

// The handler runs before the name changes and so can still read the old one from the source. A
// difference in case alone counts as a rename.
void TQuillanFactories::RenameQuill(TQuillan& Quill, std::string_view NewName) {
  std::lock_guard lock(FLock);
  const std::string oldName = Quill.Name();
  if (oldName == NewName) return;
  if (OnQuillanRename) {
    try {
      OnQuillanRename(Quill, NewName);
    } catch (...) {
    }
  }
  ServerLog(oldName + " renamed to " + std::string(NewName), true);
  const std::string oldKey = Key(oldName);
  std::string newKey = Key(NewName);
  std::lock_guard names(FNamesLock);
  const auto it = FNames.find(oldKey);
  TQuillanPtr keep;
  // A source that is not in the index just gets its new name; another source's entry is left in
  // place.
  if (it != FNames.end() && it->second.get() == &Quill) {
    keep = std::move(it->second);
    FNames.erase(it);
  }
  // Changed with the names lock held, so a lookup sees the old name and key or the new ones, not a
  // mix.
  Quill.SetInitialName(NewName);
  if (keep) FNames.insert_or_assign(std::move(newKey), std::move(keep));
}

// An empty document gets an empty "settings" root, so the plug-in has an element to read from. The
// xml wrapper lives for this call, and the plug-in must not keep it.
bool TQuillanFactories::LoadSettings(TQuillan& Quill, IQuillan* Object, TXMLUnicode& Settings) {
  if (Settings.Root() == nullptr) Settings.NewElement(nullptr, "settings");
  Settings.SetCurrentElement(Settings.Root());
  TXMLi xml(&Settings);
  std::string why;
  if (GuardedPluginCall("LoadFromXML", Quill.Name(), [&] { Object->LoadFromXML(&xml); }, &why)) return true;
  return false;
}

// Makes an object from the kept settings and announces it if the source is registered. Returns
// true at once when there is an object already; on failure the record stays disabled and its
// settings are untouched.
bool TQuillanFactories::EnableQuill(const TQuillanPtr& Quill) {
  if (Quill->Quill()) return true;
  TQuillanFactory* factory = Quill->Factory();
  if (factory == nullptr) return false;
  // What the new object reports while its settings load waits for the announcement.
  Quill->HoldChanges();
  TInterfacePtr<IQuillan> object;
  std::string why;
  if (!factory->MakeObject(*Quill, object, why)) {
    ServerLog(Quill->Name() + " quill could not be enabled: " + why, true);
    return false;
  }
  TXMLUnicode settings;
  Quill->CopyLastConfig(settings);
  if (!LoadSettings(*Quill, object.Get(), settings)) {
    // The kept settings stay as they were; the half-made object goes.
    GuardedPluginCall("BeforeShutdown", Quill->Name(), [&] { object->BeforeShutdown(); });
    object.Reset();
    ServerLog(Quill->Name() + " quill could not be enabled: its settings could not be loaded", true);
    return false;
  }
  const std::string description = ConfigDescription(*Quill, object.Get());
  {
    // Held across installing and announcing, so DeleteQuill, which takes the same lock, cannot
    // come in between. The record's mutex is freed before the announcement, which reads the
    // record's name and object.
    std::lock_guard lock(FLock);
    {
      std::lock_guard recordLock(Quill->FMutex);
      Quill->FQuillan = object;
      Quill->FEnabled = true;
    }
    const bool registered = std::find(FQuills.begin(), FQuills.end(), Quill) != FQuills.end();
    // An unregistered source is announced by RegisterQuill later on.
    if (registered) DoQuillanAdded(*Quill);
  }
  Quill->AddLogMessage(false, Quill->Name() + " quill enabled: " + description);
  ReportHeldChanges(Quill);
  return true;
}

// Takes the object away but leaves the record in the lists and the index, so EnableQuill can bring
// it back with the settings saved here.
void TQuillanFactories::DisableQuill(const TQuillanPtr& Quill) {
  TInterfacePtr<IQuillan> object = Quill->Quill();
  if (!object) {
    std::lock_guard recordLock(Quill->FMutex);
    Quill->FEnabled = false;
    return;
  }
  // Keep the settings; a plug-in that fails to write them leaves the last kept ones.
  TXMLUnicode saved;
  TXMLElement* settings = saved.NewElement(nullptr, "settings");
  saved.SetCurrentElement(settings);
  TXMLi xml(&saved);
  const bool wrote = GuardedPluginCall("SaveToXML", Quill->Name(), [&] { object->SaveToXML(&xml); });
  const std::string description = ConfigDescription(*Quill, object.Get());
  {
    std::lock_guard recordLock(Quill->FMutex);
    Quill->FEnabled = false;
    if (wrote) {
      Quill->FLastConfig.Clear();
      TXMLElement* root = Quill->FLastConfig.NewElement(nullptr, "settings");
      CopyElementContent(*settings, Quill->FLastConfig, *root);
    }
  }
  Quill->AddLogMessage(false, Quill->Name() + " quill disabled: " + description);
  {
    std::lock_guard lock(FLock);
    // Announced before the object is taken out, because a record without one is passed over in
    // silence.
    DoQuillanDeleted(*Quill);
    std::lock_guard recordLock(Quill->FMutex);
    Quill->FQuillan.Reset();  // callers that hold a reference finish their calls first
  }
  GuardedPluginCall("BeforeShutdown", Quill->Name(), [&] { object->BeforeShutdown(); });
  // The local reference kept the object alive past the locks. It is destroyed here, or later by a
  // caller that still holds one.
  GuardedPluginCall("Release", Quill->Name(), [&] { object.Reset(); });
}

// Returns false when the source is not registered, so of two simultaneous deletions one does the
// work. The object is taken out under the locks but told and released outside them.
bool TQuillanFactories::DeleteQuill(const TQuillanPtr& Quill) {
  TInterfacePtr<IQuillan> object;
  {
    std::lock_guard lock(FLock);
    const auto it = std::find(FQuills.begin(), FQuills.end(), Quill);
    if (it == FQuills.end()) return false;
    FQuills.erase(it);
    Unindex(Quill);
    if (TQuillanFactory* factory = Quill->Factory()) {
      auto& items = factory->FItems;
      items.erase(std::remove(items.begin(), items.end(), Quill), items.end());
    }
    // Its removal is announced now: what it reports from now on reaches nobody.
    Quill->DropChanges();
    // Must precede the move of FQuillan below, which would leave nothing to announce.
    DoQuillanDeleted(*Quill);
    {
      std::lock_guard recordLock(Quill->FMutex);
      object = std::move(Quill->FQuillan);
      Quill->FEnabled = false;
    }
    // The plug-in object may still call its wrapper: the record stays until the host goes.
    FRetired.push_back(Quill);
  }
  if (object) {
    GuardedPluginCall("BeforeDelete", Quill->Name(), [&] { object->BeforeDelete(); });
    GuardedPluginCall("Release", Quill->Name(), [&] { object.Reset(); });
  }
  std::lock_guard recordLock(Quill->FMutex);
  // Cleared last: during BeforeDelete the plug-in can still lock its factory and log under its
  // type name.
  Quill->FFactory = nullptr;
  return true;
}

// Tells the plug-ins to stop, last source first, and leaves lists, index and objects as they are.
void TQuillanFactories::StopQuillans() {
  const std::vector<TQuillanPtr> quills = Quills();
  for (auto it = quills.rbegin(); it != quills.rend(); ++it) {
    TInterfacePtr<IQuillan> object = (*it)->Quill();
    if (object) GuardedPluginCall("BeforeShutdown", (*it)->Name(), [&] { object->BeforeShutdown(); });
  }
}

void TQuillanFactories::ShutdownQuillans() {
  // Takes the last source anew in each round, not from a copy: the lock is free during the plug-in
  // call, so the list may change. A source added meanwhile is shut down too.
  for (;;) {
    TQuillanPtr last;
    {
      std::lock_guard lock(FLock);
      if (FQuills.empty()) return;
      last = FQuills.back();
    }
    TInterfacePtr<IQuillan> object = last->Quill();
    if (object) GuardedPluginCall("BeforeShutdown", last->Name(), [&] { object->BeforeShutdown(); });
    std::lock_guard lock(FLock);
    // Removed only if it is still the last one; otherwise the next round looks again.
    if (!FQuills.empty() && FQuills.back() == last) FQuills.pop_back();
    Unindex(last);
    // Detached records stay with their factory, which releases their objects.
  }
}

void TQuillanFactories::SaveToXML(TXMLUnicode& XML) {
  const std::vector<TQuillanPtr> quills = Quills();
  XML.CreateElement("quills", "");
  for (const TQuillanPtr& quill : quills) {
    TQuillanFactory* factory = quill->Factory();
    if (factory == nullptr) continue;
    TInterfacePtr<IQuillan> object = quill->Quill();
    XML.CreateElement("quill", "");
    XML.AddAttrib("factoryuid", std::string_view(std::to_string(factory->UID())));
    XML.AddAttrib("name", std::string_view(quill->Name()));
    // Tells whether there is an object, not what FEnabled says.
    XML.AddAttrib("enabled", std::string_view(object ? "1" : "0"));
    XML.WriteElement("desc", std::string_view(quill->Description()));
    TXMLElement* settings = XML.CreateAndReturnElement("settings");
    XML.SetCurrent(settings);
    if (object) {
      TXMLi xml(&XML);
      GuardedPluginCall("SaveToXML", quill->Name(), [&] { object->SaveToXML(&xml); });
    } else {
      // A disabled source has no object to ask, so its kept settings are written instead.
      TXMLUnicode kept;
      quill->CopyLastConfig(kept);
      if (kept.Root() != nullptr) CopyElementContent(*kept.Root(), XML, *settings);
    }
    // The plug-in may have left the document at an inner element; back to settings, so the two
    // closes hit the right ones.
    XML.SetCurrent(settings);
    XML.CloseElement();  // settings
    XML.CloseElement();  // quill
  }
  {
    std::lock_guard lock(FLock);
    // Entries of plug-ins that are not loaded follow the live sources inside the same quills
    // element.
    if (FUnknownEntries.Root() != nullptr) {
      TXMLElement* parent = XML.Current();
      for (int i = 0; i < FUnknownEntries.Root()->Count(); ++i) {
        const TXMLElement* entry = FUnknownEntries.Root()->GetElement(i);
        TXMLElement* copy = XML.NewElement(parent, entry->Name());
        CopyElementContent(*entry, XML, *copy);
      }
    }
  }
  XML.CloseElement();  // quills
}

namespace {
// "Scores2" -> "Scores".
std::string CutTrailingNumber(const std::string& Name) {
  size_t end = Name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(Name[end - 1]))) --end;
  // A name made of digits alone gives an empty base, so "42" may come back from UniqueName as "1".
  return Name.substr(0, end);
}
}  // namespace

void TQuillanFactories::ClearUnknownEntries() {
  std::lock_guard guard(FLock);
  FUnknownEntries.Clear();
}

// The current element must be the one holding the quill entries. They are added to the sources
// already there, and entries with another tag are skipped.
void TQuillanFactories::LoadFromXML(TXMLUnicode& XML) {
  TXMLElement* quills = XML.Current();
  if (quills == nullptr) return;
  for (int i = 0; i < quills->Count(); ++i) {
    TXMLElement* entry = quills->GetElement(i);
    if (entry->Name() != "quill") continue;
    const std::uint32_t uid = entry->Attrib("factoryuid").AsDWORD(0);
    TQuillanFactory* factory = FactoryByUID(uid);
    if (factory == nullptr) {
      // Kept as it was, so that saving writes it back for the day the plug-in returns.
      std::lock_guard lock(FLock);
      if (FUnknownEntries.Root() == nullptr) FUnknownEntries.NewElement(nullptr, "quills");
      TXMLElement* copy = FUnknownEntries.NewElement(FUnknownEntries.Root(), entry->Name());
      CopyElementContent(*entry, FUnknownEntries, *copy);
      ServerLog("Kept the settings of source " + entry->Attrib("name").Value() + " of type " +
                    contract::QuillanUIDToText(uid) + ", which is not loaded",
                true);
      continue;
    }
    // An entry without the attribute counts as enabled; a value that cannot be read counts as
    // disabled.
    const bool enabled = entry->Attrib("enabled").Value().empty() ? true : entry->Attrib("enabled").AsBool(false);
    std::string name = entry->Attrib("name").Value();
    if (name.empty()) {
      name = UniqueName("Quillan");
    } else if (ByName(name)) {
      // With "Scores1" and "Scores2" taken, a second "Scores2" becomes "Scores3".
      name = UniqueName(CutTrailingNumber(name));
    }
    TXMLElement* settings = entry->ByName("settings");
    // Without a settings element the entry itself serves as one, its own attributes included.
    if (settings == nullptr) settings = entry;
    // Disabled first: the settings are loaded below, then the object is made.
    TQuillanPtr record = factory->CreateQuillan(false);
    record->SetInitialName(name);
    if (const TXMLElement* desc = entry->ByName("desc")) record->SetDescription(desc->Text().Value());
    {
      std::lock_guard recordLock(record->FMutex);
      TXMLElement* root = record->FLastConfig.NewElement(nullptr, "settings");
      CopyElementContent(*settings, record->FLastConfig, *root);
    }
    // Registered before it is enabled, so EnableQuill finds it in the list and announces it with
    // its settings loaded. If enabling fails, the source stays listed with its settings and is
    // saved again.
    AddQuill(record);
    if (enabled) EnableQuill(record);
  }
  // Leaves the document where the caller had it.
  XML.SetCurrent(quills);
}

}  // namespace quillan::server
