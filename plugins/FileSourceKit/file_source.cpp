#include "plugins/FileSourceKit/file_source.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "contract/document_browse.h"
#include "contract/quillan_utils.h"
#include "foundation/string_tools.h"
#include "foundation/xml_conversions.h"
#include "plugins/FileSourceKit/file_reading.h"

namespace quillan::plugins::filesource {

namespace {

// Set on the threads of a source's input, so a call that would join them from inside one
// of them is refused instead of deadlocking.
thread_local bool tOnInputThread = false;

struct TInputThreadMark {
  TInputThreadMark() { tOnInputThread = true; }
  ~TInputThreadMark() { tOnInputThread = false; }
};

// What a thread keeps for lookups: the sources whose data lock it holds shared from
// BeginGetData or BeginUpdates to the matching end, with the number of begins (the lock
// itself is taken by the first only, as a thread must not take its shared side twice), and
// its key buffers, so that a warm lookup allocates nothing.
struct TReadHold {
  const void* Source;
  int Begins;
};
struct TLookupThread {
  std::vector<TReadHold> Holds;
  contract::TFieldKeyRoom Keys;
  TReadHold* Hold(const void* Source) noexcept {
    for (TReadHold& h : Holds)
      if (h.Source == Source) return &h;
    return nullptr;
  }
  ~TLookupThread();
};

// Each cell read reaches its thread's TLookupThread three times. A thread-local with a
// constructor costs a first-use check on every access; a plain pointer to it costs a load.
thread_local TLookupThread* tLookup = nullptr;

TLookupThread::~TLookupThread() { tLookup = nullptr; }

[[gnu::noinline]] TLookupThread& MakeLookupThread() {
  thread_local TLookupThread owned;  // freed when the thread ends
  tLookup = &owned;
  return owned;
}

inline TLookupThread& LookupThread() {
  if (TLookupThread* thread = tLookup) [[likely]]
    return *thread;
  return MakeLookupThread();
}

std::string_view AttributeOf(const foundation::TXMLElement* Element, std::string_view Name) {
  const auto* attribute = Element->Attributes().Find(Name);
  return attribute == nullptr ? std::string_view() : attribute->View();
}

}  // namespace

std::unique_ptr<TXMLUnicode> DocumentForFileText(std::string_view Bytes, TFileEncoding Encoding, std::string& Text) {
  bool decoded = false;
  Text = DecodeFileText(Bytes, Encoding, decoded);
  auto document = std::make_unique<TXMLUnicode>();
  document->SetForcedEncoding(decoded ? platform::TTextEncoding::teUTF8 : platform::TTextEncoding::teNone);
  return document;
}

TFileSource::TFileSource(std::string Name, TFileSourceRules Rules) : FName(std::move(Name)), FRules(std::move(Rules)) {}

TFileSource::~TFileSource() { StopInput(); }

// ---- wrapper and log -----------------------------------------------------------------

void TFileSource::Init(IQuillanWrapper* Wrapper) { FWrapper.store(Wrapper); }

void TFileSource::UnlinkWrapper() {
  // Nothing of ours may call the wrapper after this returns: end the input threads first,
  // then wait for the lookups under way (they log through it).
  StopInput();
  std::unique_lock data(FDataLock, std::defer_lock);
  if (!ReadHeldHere()) data.lock();
  FWrapper.store(nullptr);
}

void TFileSource::AddLog(bool IsError, std::string_view Text) {
  IQuillanWrapper* wrapper = FWrapper.load();
  if (wrapper == nullptr) return;
  try {
    wrapper->AddLogMessage(IsError, Text);
  } catch (...) {
  }
}

void TFileSource::Changed(std::string_view Table) {
  IQuillanWrapper* wrapper = FWrapper.load();
  if (wrapper == nullptr) return;
  try {
    wrapper->DataChanged(Table);
  } catch (...) {
    AddLog(true, FRules.ChangedExceptionTable ? FRules.ChangedException + std::string(Table) : FRules.ChangedException);
  }
}

// ---- simple operations ---------------------------------------------------------------

std::int32_t TFileSource::GetRepresentMode() { return contract::rmTree; }
void* TFileSource::GetUserData() { return FUserData; }
void TFileSource::SetUserData(void* Value) { FUserData = Value; }

std::string TFileSource::GetName() {
  std::lock_guard lock(FLock);
  return FName;
}

void TFileSource::SetName(std::string_view Value) {
  std::lock_guard lock(FLock);
  FName = Value;
}

std::string TFileSource::GetLastError() { return FLastError; }

bool TFileSource::ReadHeldHere() const { return LookupThread().Hold(this) != nullptr; }

// A batch (BeginUpdates) and each cell in it (BeginGetData) hold the shared side; only the
// outermost begin takes it, so the cells of a batch cost no lock operation of their own.
bool TFileSource::BeginGetData() {
  TLookupThread& thread = LookupThread();
  if (TReadHold* hold = thread.Hold(this)) [[likely]] {
    ++hold->Begins;
    return true;
  }
  BeginRead();
  return true;
}

void TFileSource::EndGetData() {
  TLookupThread& thread = LookupThread();
  TReadHold* hold = thread.Hold(this);
  if (hold == nullptr || --hold->Begins > 0) [[likely]]
    return;
  EndRead();
}

void TFileSource::BeginRead() {
  LookupThread().Holds.push_back({this, 1});
  FDataLock.lock_shared();
}

void TFileSource::EndRead() {
  std::vector<TReadHold>& holds = LookupThread().Holds;
  holds.erase(std::find_if(holds.begin(), holds.end(), [this](const TReadHold& h) { return h.Source == this; }));
  FDataLock.unlock_shared();
}

bool TFileSource::BeginUpdates() { return BeginGetData(); }
void TFileSource::EndUpdates() { EndGetData(); }

void TFileSource::BeforeDelete() { StopInput(); }
void TFileSource::BeforeShutdown() { StopInput(); }
bool TFileSource::GetListData(std::string_view, std::string_view, std::string_view, IXML*) { return false; }
void TFileSource::GetCaps(TQuillanCaps&) {}
void TFileSource::ShowRuntime() {}
void TFileSource::PrefetchData(TXMLUnicode*) {}

void TFileSource::LoadFromXML(IXML* xml) {
  // Input of the old settings ends before the new ones are read, so a switch between
  // watching and polling never leaves both running.
  StopInput();
  {
    std::lock_guard lock(FLock);
    ReadSettings(xml);
    SettingsChanged();
  }
  StartInput();
}

void TFileSource::SettingsChanged() {
  std::lock_guard lock(FLock);
  const TInputSettings settings = InputSettings();
  std::lock_guard data(FDataLock);
  FUseTables = settings.UseTables;
  FWrapIndices = settings.WrapIndices;
}

// ---- tables --------------------------------------------------------------------------

TFileSource::TTable& TFileSource::FindOrAddTable(std::string_view Name) {
  for (auto& table : FTables)
    if (table->Name == Name) return *table;
  auto table = std::make_unique<TTable>();
  table->Name = Name;
  table->XML = std::make_unique<TXMLUnicode>();
  FTables.push_back(std::move(table));
  return *FTables.back();
}

TFileSource::TTable* TFileSource::FindTable(std::string_view Name) {
  for (auto& table : FTables)
    if (foundation::SameTextAscii(table->Name, Name)) return table.get();
  return nullptr;
}

void TFileSource::ClearTables() {
  std::vector<std::unique_ptr<TTable>> old;
  {
    std::lock_guard lock(FDataLock);
    old.swap(FTables);
  }
}

std::vector<std::string> TFileSource::TableNames() {
  std::shared_lock lock(FDataLock);
  std::vector<std::string> names;
  for (const auto& table : FTables) names.push_back(table->Name);
  return names;
}

void TFileSource::SwapIn(const TFilePreset& Target, bool SingleFile, std::unique_ptr<TXMLUnicode> Document) {
  {
    std::lock_guard lock(FDataLock);
    if (SingleFile)
      FXML.swap(Document);
    else
      FindOrAddTable(Target.TableName).XML.swap(Document);
  }
  Document.reset();  // the replaced document, freed outside the lock
}

bool TFileSource::ConfigureInput(const std::function<bool(bool& ClearData, bool& TableNameChanged)>& Edit) {
  StopInput();
  bool clearData = false, tableNameChanged = false;
  bool ok = false;
  try {
    ok = Edit(clearData, tableNameChanged);
  } catch (const std::exception& e) {
    AddLog(true, std::string("Exception in Configure: ") + e.what());
  }
  if (ok) {
    {
      std::lock_guard lock(FLock);
      SettingsChanged();
    }
    if (clearData) {
      ClearTables();
      AddLog(false, "Table(s) data cleared.");
    }
    if (tableNameChanged) {
      ClearTables();
      AddLog(false, "Table name(s) changed. Resetting the Tables data.");
    }
  }
  StartInput();
  return ok;
}

void TFileSource::SetDialogRunner(contract::ui::TSetupDialogRunner Runner) {
  std::lock_guard lock(FLock);
  FDialogRunner = std::move(Runner);
}

contract::ui::TSetupDialogRunner TFileSource::DialogRunner() {
  std::lock_guard lock(FLock);
  return FDialogRunner;
}

void TFileSource::EnsureTable(std::string_view Name) {
  std::lock_guard lock(FDataLock);
  FindOrAddTable(Name);
}

// ---- lookups -------------------------------------------------------------------------

TXMLUnicode* TFileSource::TableDocument(std::string_view Table, std::string_view Column, std::string_view Row) {
  TTable* table = FindTable(Table);
  if (table == nullptr) {
    LogUnknownTable(Table, Column, Row);
    return nullptr;
  }
  return table->XML.get();
}

void TFileSource::LogUnknownTable(std::string_view Table, std::string_view Column, std::string_view Row) {
  AddLog(true, "Unable to GetDataFromXML. SetPosition: Table>" + std::string(Table) + " Column>" +
                   std::string(Column) + " Row>" + std::string(Row));
}

// Inline in its two callers: a cell read then costs one call frame, not two.
[[gnu::always_inline]] inline bool TFileSource::LookUp(std::string_view Column, std::string_view Row,
                                                       std::string_view Table, std::string& Value, bool Held) {
  std::shared_lock lock(FDataLock, std::defer_lock);
  if (!Held) lock.lock();
  try {
    TXMLUnicode* xml = FUseTables ? TableDocument(Table, Column, Row) : FXML.get();
    if (xml == nullptr || xml->Root() == nullptr) return false;
    const foundation::TXMLElement* element = contract::ElementAtPath(*xml, Column, FWrapIndices);
    if (element == nullptr) return false;
    // What AsString("") gives, copied into the caller's string: a caller reading cell after
    // cell into one string reuses its room instead of allocating for every long value. The
    // characters are copied as read: the string the getters hand out is never made.
    if (Row.empty()) {
      const std::string_view text = element->Text().View();
      if (foundation::IsBlankText(text))
        Value.clear();
      else
        Value.assign(text);
    } else {
      const auto* attribute = element->Attributes().Find(Row);
      if (attribute == nullptr) return false;
      Value.assign(attribute->View());
    }
    return true;
  } catch (const std::exception& e) {
    AddLog(true, FRules.SetPositionException + e.what());
    return false;
  }
}

bool TFileSource::SetPosition(std::string_view Column, std::string_view Row, std::string_view Table,
                              std::string& Value) {
  return LookUp(Column, Row, Table, Value, ReadHeldHere());
}

bool TFileSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  try {
    TLookupThread& thread = LookupThread();
    const contract::TFieldKeys keys = contract::ParseFieldKeys(Request, thread.Keys);
    return LookUp(contract::StripAngleBrackets(keys.Column), contract::StripAngleBrackets(keys.Row), keys.Table, Data,
                  thread.Hold(this) != nullptr);
  } catch (const std::exception& e) {
    AddLog(true, FRules.GetDataExceptionMessage ? FRules.GetDataException + e.what() : FRules.GetDataException);
    return false;
  }
}

bool TFileSource::GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) {
  if (Request == nullptr || Request->Current() == nullptr) return FRules.MultiAlwaysTrue;
  const foundation::TXMLElement* request = Request->Current();
  std::string table = contract::ReplaceParams(contract::ReplaceParams(AttributeOf(request, "t"), Request), Request);
  // Keys without macros (most) are read where they stand; the others are resolved into these.
  std::string rowRoom, columnRoom;
  bool found = false;
  std::size_t index = 0;
  for (int i = 0; i < request->Count(); ++i) {
    const foundation::TXMLElement* cell = request->GetElement(i);
    if (cell == nullptr || cell->Name() != "mr") continue;
    // Parameters and N come from the request element, where the cursor stands.
    const std::string_view row =
        contract::StripAngleBrackets(contract::key_detail::KeyView(AttributeOf(cell, "r"), Request, rowRoom));
    const std::string_view column =
        contract::StripAngleBrackets(contract::key_detail::KeyView(AttributeOf(cell, "c"), Request, columnRoom));
    if (FRules.MultiResolvesTable && contract::key_detail::HasMacro(table))
      table = contract::ResolveRequestKey(table, Request);
    // A cell not found keeps what the caller put there.
    if (index < Data.size() && SetPosition(column, row, table, Data[index])) found = true;
    ++index;
  }
  return FRules.MultiAlwaysTrue || found;
}

bool TFileSource::GetTables(IXML* xml) {
  std::shared_lock lock(FDataLock, std::defer_lock);
  if (!ReadHeldHere()) lock.lock();
  xml->CreateElement("tables");
  if (FUseTables) {
    for (const auto& table : FTables) {
      xml->CreateElement("table");
      xml->AddAttrib("name", table->Name);
      xml->CloseElement();
    }
  } else {
    xml->CreateElement("table");
    xml->AddAttrib("name", "");
    xml->CloseElement();
  }
  xml->CloseElement();
  return true;
}

bool TFileSource::GetBrowseData(TXMLUnicode*, std::string_view Table, IXML* xml) {
  std::shared_lock lock(FDataLock, std::defer_lock);
  if (!ReadHeldHere()) lock.lock();
  TXMLUnicode* document = FXML.get();
  if (FUseTables) {
    TTable* table = FindTable(Table);
    if (table == nullptr) {
      AddLog(true, "Failed to get BrowseData from Table:" + std::string(Table));
      return false;
    }
    document = table->XML.get();
  }
  if (document == nullptr || document->Root() == nullptr) return false;
  contract::WriteBrowseElement(document->Root(), xml, false);
  return true;
}

// ---- input ---------------------------------------------------------------------------

bool TFileSource::InputRunning() {
  std::lock_guard lock(FInputLock);
  return FTimer != nullptr || !FFilesToMonitor.empty();
}

bool TFileSource::PauseUnlessStopping(int Ms) {
  std::unique_lock lock(FStopLock);
  FStopSignal.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FStopping; });
  return !FStopping;
}

void TFileSource::StopInput() {
  if (tOnInputThread) return;  // a handler cannot join itself; its owner stops it
  std::lock_guard input(FInputLock);
  {
    std::lock_guard lock(FStopLock);
    FStopping = true;
  }
  FStopSignal.notify_all();
  // Joined here, outside the data lock, which the handlers take.
  FFilesToMonitor.clear();
  if (FTimer) {
    FTimer->Shutdown();
    FTimer.reset();
  }
}

void TFileSource::StartInput() {
  if (tOnInputThread) return;
  StopInput();
  std::lock_guard input(FInputLock);
  {
    std::lock_guard lock(FLock);
    FActive = InputSettings();
  }
  {
    std::lock_guard lock(FStopLock);
    FStopping = false;
  }
  if (FActive.Polled)
    StartPolling(FActive);
  else
    StartWatching(FActive);
}

void TFileSource::StartPolling(const TInputSettings& Settings) {
  // Seconds as the dialog allows them; a negative interval polls once, as 0 does.
  const int seconds = std::clamp(Settings.PollingTime, 0, 999999);
  FTimer = std::make_unique<foundation::TTimerThread>("FilePoll");
  FTimer->OnTimer = [this] {
    TInputThreadMark mark;
    OnPollTimer();
  };
  FTimer->ResetTimer(seconds * 1000, true);
  FTimer->Start();
}

void TFileSource::StartWatching(const TInputSettings& Settings) {
  std::vector<std::string> files;
  if (Settings.UseTables) {
    // One watcher per file: presets that share a file all follow it.
    for (const auto& preset : Settings.Presets)
      if (FileExists(preset.FilePath) && std::find(files.begin(), files.end(), preset.FilePath) == files.end())
        files.push_back(preset.FilePath);
  } else if (!Settings.MainFile.empty()) {
    files.push_back(Settings.MainFile);
  }
  for (const auto& file : files) {
    try {
      auto watcher = std::make_unique<foundation::TFileChangeWatchThread>();
      watcher->OnFileChange = [this](foundation::TFileChangeWatchThread* Sender) {
        TInputThreadMark mark;
        WatchedFileChanged(Sender->FileName());
      };
      watcher->OnError = [this](foundation::TFileChangeWatchThread*, const std::exception& E, const std::string& Text) {
        AddLog(true, Text.empty() ? std::string(E.what()) : Text);
      };
      if (watcher->Init(file, false)) {
        if (watcher->Polling()) AddLog(true, "Unable to watch file, checking it once a second: " + file);
        FFilesToMonitor.emplace(file, std::move(watcher));
      } else {
        // The first load never waits for a watcher: what can be read is served now.
        AddLog(true, "Unable to watch file: " + file);
        LoadWithoutWatcher(file);
      }
    } catch (const std::exception& e) {
      AddLog(true, file + " " + e.what());
    }
  }
}

bool TFileSource::ReloadAfterChange(const TFilePreset& Target, bool SingleFile) {
  for (int delay : FRules.RetryDelaysMs) {
    if (!PauseUnlessStopping(delay)) return false;
    try {
      TBuildResult result = BuildDocument(Target, TReadPurpose::rpWatch, SingleFile);
      if (result.Status == TBuildStatus::bsLoaded && result.Document) {
        SwapIn(Target, SingleFile, std::move(result.Document));
        return true;
      }
      if (result.Status == TBuildStatus::bsMissing && FRules.StopRetryWhenMissing) break;
    } catch (const std::exception& e) {
      AddLog(true, "Exception in OnFileChangeNotification");
    }
  }
  // The table exists from its first event on, even when its file could not be read yet.
  if (!SingleFile) EnsureTable(Target.TableName);
  return false;
}

void TFileSource::WatchedFileChanged(const std::string& FileName) {
  if (!FActive.UseTables) {
    if (ReloadAfterChange({"", FActive.MainFile, FActive.MainStyle}, true)) Changed("");
    return;
  }
  for (const auto& preset : FActive.Presets) {
    if (preset.FilePath != FileName) continue;
    if (ReloadAfterChange(preset, false)) Changed(preset.TableName);
    {
      std::lock_guard lock(FStopLock);
      if (FStopping) return;
    }
  }
}

void TFileSource::LoadWithoutWatcher(const std::string& FileName) {
  auto load = [this, &FileName](const TFilePreset& Target, bool SingleFile) {
    try {
      TBuildResult result = BuildDocument(Target, TReadPurpose::rpWatch, SingleFile);
      if (result.Status == TBuildStatus::bsLoaded && result.Document) {
        SwapIn(Target, SingleFile, std::move(result.Document));
        Changed(Target.TableName);
      } else if (!SingleFile) {
        EnsureTable(Target.TableName);
      }
    } catch (const std::exception& e) {
      AddLog(true, FileName + " " + e.what());
    }
  };
  if (!FActive.UseTables) {
    load({"", FActive.MainFile, FActive.MainStyle}, true);
    return;
  }
  for (const auto& preset : FActive.Presets)
    if (preset.FilePath == FileName) load(preset, false);
}

void TFileSource::OnPollTimer() {
  if (!FActive.UseTables) {
    try {
      TBuildResult result = BuildDocument({"", FActive.MainFile, FActive.MainStyle}, TReadPurpose::rpPoll, true);
      if (result.Status == TBuildStatus::bsLoaded && result.Document) {
        SwapIn({}, true, std::move(result.Document));
        Changed("");
      }
    } catch (const std::exception& e) {
      AddLog(true, std::string("Error parsing the file. ") + e.what());
    }
    return;
  }
  // Every preset is tried on each poll: one unreadable file holds up no other table.
  for (const auto& preset : FActive.Presets) {
    {
      std::lock_guard lock(FStopLock);
      if (FStopping) return;
    }
    if (!FileExists(preset.FilePath)) continue;
    try {
      TBuildResult result = BuildDocument(preset, TReadPurpose::rpPoll, false);
      if (result.Status == TBuildStatus::bsLoaded && result.Document) {
        SwapIn(preset, false, std::move(result.Document));
        Changed(preset.TableName);
      } else {
        EnsureTable(preset.TableName);
      }
    } catch (const std::exception& e) {
      AddLog(true, preset.TableName + " " + e.what());
    }
  }
}

}  // namespace quillan::plugins::filesource
