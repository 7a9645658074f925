/*
 * Connects a scores engine to the server's source interface. Settings arrive from stored XML or
 * from the setup dialog, and both ways end in ApplySettings, which stops the engine, hands it the
 * values and starts it again if the URL is usable. Requests for data are answered from the engine,
 * and its change notices and the log lines go out through the linked wrapper. Reading calls share
 * the engine's lock with its updates, so the begin and end calls must come in pairs.
 */
#include "plugins/StatsScoresQuill/stats_source.h"

#include <filesystem>
#include <utility>

#include "contract/quillan_utils.h"
#include "contract/document_browse.h"
#include "contract/source_storage.h"
#include "contract/table_list.h"
#include "plugins/StatsScoresQuill/setting_key.h"

namespace quillan::plugins::stats {

namespace fs = std::filesystem;

namespace {

// The key text of stored passwords: a site's in the registry, else the built-in one,
// scrambled (foundation's XORCryptString).
constexpr std::string_view kKeyTextRegistryKey = "SOFTWARE\\Kalvoro\\Quillan";
// The bytes include zeros, so the constructor passes the length with them, less 1 for the closing
// null. Read as a plain C string, the text would end at the first zero.
constexpr char kScrambledKey[] =
    "\x5B\x02\x29\xE6\xD9\x25\x56\x69\x24\x88\xE3\x00\x00\xDC\x16\x89\x46\x2D\x86\xD0\xEE\x73\x60\x60";

// File names are appended straight to the folder, so the slash has to be there. An empty folder
// stays empty, as a lone "/" would mean the root directory.
std::string WithSlash(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

}  // namespace

TStatsSource::TStatsSource(TStatsSetupRunner SetupRunner, TRuntimeWindowMaker WindowMaker)
    : FStats(std::make_unique<TStats>()),
      ACrptKey(contract::SecretKeyText(platform::TRootKey::HKEY_CURRENT_USER, kKeyTextRegistryKey, "StatsScoresKey",
                                       std::string_view(kScrambledKey, sizeof(kScrambledKey) - 1))),
      FSetupRunner(std::move(SetupRunner)),
      FWindowMaker(std::move(WindowMaker)) {
  FSettings.LocalDataFolder = contract::SourceDataFolder("STATS");
  // The wrapper is loaded once into a local, so the test and the call use the same pointer even if
  // UnlinkWrapper clears the member in between. The engine is not started here; ApplySettings does
  // that.
  FStats->OnDataChanged = [this] {
    if (contract::IQuillanWrapper* wrapper = FWrapper.load()) wrapper->DataChanged("");
  };
}

// The window was made on the engine, so it goes first. The engine is then stopped before it is
// freed, while the members its callback reads still exist.
TStatsSource::~TStatsSource() {
  FWindow.reset();
  FStats->Deinitialize();
  FStats.reset();
}

void TStatsSource::AddLog(bool IsError, std::string_view Text) {
  if (contract::IQuillanWrapper* wrapper = FWrapper.load()) wrapper->AddLogMessage(IsError, Text);
}

// FWrapper is set before the engine is linked, so a notice sent from then on finds it.
// UnlinkWrapper undoes the two in reverse order.
void TStatsSource::Init(contract::IQuillanWrapper* Wrapper) {
  FWrapper = Wrapper;
  FStats->SetDLWrapper(Wrapper);
}

void TStatsSource::UnlinkWrapper() {
  FStats->SetDLWrapper(nullptr);  // waits for a running cycle; none starts after
  FWrapper = nullptr;
}

std::int32_t TStatsSource::GetRepresentMode() { return contract::rmTree; }

bool TStatsSource::GetTables(contract::IXML* xml) {
  contract::WriteUnnamedTable(xml);
  return true;
}

// The engine's mutex is held until the tree is written out, as the output document belongs to the
// engine. With no output yet, nothing is written and the result is still true.
bool TStatsSource::GetBrowseData(TXMLUnicode*, std::string_view, contract::IXML* xml) {
  std::lock_guard lock(FStats->Mutex());
  TXMLUnicode* output = FStats->OutputData();
  if (output != nullptr && output->Root() != nullptr) contract::WriteBrowseElement(output->Root(), xml, false);
  return true;
}

void* TStatsSource::GetUserData() { return FUserData; }
void TStatsSource::SetUserData(void* Value) { FUserData = Value; }

// The engine is stopped while the dialog is open. ApplySettings runs after a cancel too, which
// brings the engine back with the old settings; the result then is false.
bool TStatsSource::Configure() {
  FStats->Deinitialize();
  AddLog(false, "Stopped..");
  bool ok = false;
  if (FSetupRunner && contract::ApplicationHandle() != nullptr) {
    // The dialog edits a copy, so FSettingsLock is not held while it is open. The guard below ends
    // with its block, because the mutex is not recursive and is taken again before ApplySettings.
    TStatsSettings edited = Settings();
    ok = FSetupRunner(edited);
    if (ok) {
      std::lock_guard lock(FSettingsLock);
      FSettings = std::move(edited);
    }
  }
  std::lock_guard lock(FSettingsLock);
  ApplySettings();
  return ok;
}

TStatsSettings TStatsSource::Settings() {
  std::lock_guard lock(FSettingsLock);
  return FSettings;
}

std::string TStatsSource::GetName() { return FName; }
void TStatsSource::SetName(std::string_view Value) { FName = Value; }
std::string TStatsSource::GetConfigDescription() { return "Stats Perform: " + Settings().URL; }

// FData is a member shared between requests, cleared by BeginGetData under the engine lock, so
// calls belong between BeginGetData and EndGetData. Data is left empty on failure, and an
// exception is logged and turned into false.
bool TStatsSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  try {
    std::string column, row, table;
    contract::ParseFieldRequest(Request, &row, &column, &table);
    if (!FStats->GetData(contract::StripAngleBrackets(column), contract::StripAngleBrackets(row), table, FData))
      return false;
    Data = FData;
    return true;
  } catch (...) {
    AddLog(true, "Exception in GetDataFromXML");
    return false;
  }
}

bool TStatsSource::GetMultiDataFromXML(TXMLUnicode*, contract::TResultArray&) { return false; }

// The lock outlives this call; without the matching EndGetData the engine stays locked.
bool TStatsSource::BeginGetData() {
  FStats->Lock();
  FData.clear();
  return true;
}

void TStatsSource::EndGetData() { FStats->Unlock(); }

void TStatsSource::SaveToXML(contract::IXML* xml) {
  std::lock_guard lock(FSettingsLock);
  xml->WriteElement("URL", FSettings.URL);
  xml->WriteElement("username", FSettings.Username);
  // LoadFromXML decrypts with the same ACrptKey, so a password stored under another key text does
  // not come back as it was.
  xml->WriteElement("password", EncryptSetting(FSettings.Password, ACrptKey));
  xml->WriteElement("localdata", FSettings.LocalDataFolder);
  xml->WriteElementInt("pastdays", FSettings.PastDays);
  xml->WriteElementInt("futuredays", FSettings.FutureDays);
  xml->WriteElement("dateformat", FSettings.DateFormat);
  xml->WriteElement("timeformat", FSettings.TimeFormat);
  xml->WriteElement("tz", FSettings.Timezone);
}

void TStatsSource::LoadFromXML(contract::IXML* xml) {
  std::lock_guard lock(FSettingsLock);
  FSettings.URL = xml->TextByName("URL")->AsString("");
  FSettings.Username = xml->TextByName("username")->AsString("");
  FSettings.Password = DecryptSetting(xml->TextByName("password")->AsString(""), ACrptKey);
  FSettings.LocalDataFolder = WithSlash(xml->TextByName("localdata")->AsString(contract::SourceDataFolder("STATS")));
  FSettings.PastDays = xml->TextByName("pastdays")->AsInteger(0);
  FSettings.FutureDays = xml->TextByName("futuredays")->AsInteger(0);
  FSettings.DateFormat = xml->TextByName("dateformat")->AsString("dd/mm/yyyy");
  FSettings.TimeFormat = xml->TextByName("timeformat")->AsString("h:nn am/pm");
  // An element that is present but empty gives an empty zone; only a missing one gets
  // kMissingTimeZone, which differs from the default of a new source.
  FSettings.Timezone = xml->ElementExists("tz") ? xml->TextByName("tz")->AsString("") : kMissingTimeZone;
  std::error_code ec;
  // With the error code overload, a folder that can't be created does not throw, and loading goes
  // on.
  fs::create_directories(FSettings.LocalDataFolder, ec);
  ApplySettings();
}

// The engine is stopped before its fields change, and the inner block releases its mutex before
// Initialize is called.
void TStatsSource::ApplySettings() {
  FStats->Deinitialize();
  TStats& s = *FStats;
  {
    // The runtime window builds the output from the formats at any time.
    std::lock_guard engine(s.Mutex());
    s.Username = FSettings.Username;
    s.Password = FSettings.Password;
    s.URL = FSettings.URL;
    s.SetInterval(4);
    s.DataFolder = FSettings.LocalDataFolder;
    s.SetTimeZone(FSettings.Timezone);
    s.DaysBefore = FSettings.PastDays;
    s.DaysAfter = FSettings.FutureDays;
    s.DateFormat = FSettings.DateFormat;
    s.TimeFormat = FSettings.TimeFormat;
  }
  // The match is on exact lower case at the start, so "HTTP:" or an empty URL leaves the engine
  // stopped, though it already has the new settings.
  if (FSettings.URL.starts_with("http:") || FSettings.URL.starts_with("https:")) {
    s.Initialize();
    AddLog(false, "Started..");
  } else {
    AddLog(false, "URL not configured.");
  }
}

std::string TStatsSource::GetLastError() { return FLastError; }
void TStatsSource::BeforeDelete() { FStats->Deinitialize(); }
void TStatsSource::BeforeShutdown() { FStats->Deinitialize(); }

// Holds the engine lock until EndUpdates, as BeginGetData does, but leaves FData alone.
bool TStatsSource::BeginUpdates() {
  FStats->Lock();
  return true;
}

void TStatsSource::EndUpdates() { FStats->Unlock(); }

bool TStatsSource::GetListData(std::string_view, std::string_view, std::string_view, contract::IXML*) { return false; }

void TStatsSource::GetCaps(contract::TQuillanCaps& Caps) {
  Caps.bHasRuntimeForm = true;
  Caps.bPrefetchData = false;
}

// The window is made on the first call and reused after that. If the maker returns null, the next
// call tries again.
void TStatsSource::ShowRuntime() {
  if (!FWindowMaker || contract::ApplicationHandle() == nullptr) return;
  if (!FWindow) FWindow = FWindowMaker(*FStats);
  if (FWindow) FWindow->Show();
}

void TStatsSource::PrefetchData(TXMLUnicode*) {}

// ---- factory --------------------------------------------------------------------------------

TStatsSourceFactory::TStatsSourceFactory(TStatsSetupRunner SetupRunner, TRuntimeWindowMaker WindowMaker)
    : TSourceFactory(contract::MakeQuillanUID("STA1"), kStatsFactoryName,
                     "Provides access to Stats Perform Out of Town Scores.",
                     [SetupRunner = std::move(SetupRunner), WindowMaker = std::move(WindowMaker)]() -> contract::IQuillan* {
                       // Both functions are copied, not moved, because the same lambda can be
                       // called for further sources.
                       return new TStatsSource(SetupRunner, WindowMaker);
                     }) {}

}  // namespace quillan::plugins::stats
