/*
 * Adapts the host's source calls to one connection object, which answers the table, browse and
 * field reads. Settings live here under their own mutex: they arrive from XML or from the setup
 * dialog, and ApplySettings then stops the connection, copies them in and starts it again. In the
 * other direction the connection's log and change callbacks reach the host's wrapper under a
 * shared lock, which Init and UnlinkWrapper take exclusively to swap the pointer. BeginGetData and
 * EndGetData bracket a batch of reads by holding the connection's lock in between.
 */
#include "plugins/NBAQuill/nba_source.h"

#include <filesystem>

#include "contract/document_browse.h"
#include "contract/quillan_utils.h"
#include "contract/source_storage.h"
#include "foundation/aes_text.h"
#include "platform/code_page.h"

namespace quillan::plugins::nba {

namespace fs = std::filesystem;

namespace {

// The built-in key text of the stored API key, scrambled (foundation's XORCryptString).
constexpr std::string_view kScrambledCryptKey = "\x5E\x3A\x46\xE4\xCF\x7C\x48\x60\x7A\xDA\xC6\x1A\x1B\xD5\x1E\x87\x1F\x78\xCD";

// "C:/nba" becomes "C:/nba/", while a folder that ends in either slash is kept. An empty text
// stays empty, as adding a slash would turn it into the root folder.
std::string WithSlash(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/' && Folder.back() != '\\') Folder += '/';
  return Folder;
}

}  // namespace

std::string DefaultNBADataFolder() { return contract::SourceDataFolder("NBA"); }

std::string NBACryptKey() {
  return contract::SecretKeyText(platform::TRootKey::HKEY_LOCAL_MACHINE, kNBARegistryKey, "CryptKey", kScrambledCryptKey);
}

TNBASource::TNBASource(TNBASetupRunner SetupRunner, TNBAWindowMaker WindowMaker)
    : FSetupRunner(std::move(SetupRunner)), FWindowMaker(std::move(WindowMaker)), FNBA(std::make_unique<TNBAConnection>()) {
  FSettings.LocalDataFolder = DefaultNBADataFolder();
  // Shared locking lets several connection threads report at once, yet keeps FWrapper from being
  // cleared in the middle of a call.
  FNBA->OnLog = [this](const std::string& Msg) {
    std::shared_lock lock(FWrapperLock);
    if (FWrapper != nullptr) FWrapper->AddLogMessage(false, Msg);
  };
  FNBA->OnChanged = [this] {
    std::shared_lock lock(FWrapperLock);
    if (FWrapper != nullptr) FWrapper->DataChanged("");
  };
}

TNBASource::~TNBASource() {
  // The window was made on *FNBA, so it goes before the connection. The connection goes next,
  // while the wrapper lock and pointer that its callbacks use still exist.
  FWindow.reset();
  FNBA.reset();
}

void TNBASource::Init(IQuillanWrapper* Wrapper) {
  std::unique_lock lock(FWrapperLock);
  FWrapper = Wrapper;
}

void TNBASource::UnlinkWrapper() {
  // Waits for the calls into the wrapper that run on the connection's threads.
  std::unique_lock lock(FWrapperLock);
  FWrapper = nullptr;
}

std::int32_t TNBASource::GetRepresentMode() { return contract::rmTree; }

bool TNBASource::GetTables(IXML* xml) {
  xml->CreateElement("tables");
  for (const std::string& name : FNBA->GetTables()) {
    xml->CreateElement("table");
    xml->AddAttrib("name", name);
    xml->CloseElement();
  }
  xml->CloseElement();
  return true;
}

bool TNBASource::GetBrowseData(TXMLUnicode*, std::string_view Table, IXML* xml) {
  // The document stays with the connection, so the lock is held until the last element is written
  // out.
  std::lock_guard lock(FNBA->Lock());
  const TXMLUnicode* doc = FNBA->GetBrowseData(std::string(Table));
  if (doc == nullptr || doc->Root() == nullptr) return false;
  contract::WriteBrowseElement(doc->Root(), xml, false);
  return true;
}

void* TNBASource::GetUserData() { return FUserData; }
void TNBASource::SetUserData(void* Value) { FUserData = Value; }
std::string TNBASource::GetName() { return FName; }
void TNBASource::SetName(std::string_view Value) { FName = Value; }
std::string TNBASource::GetConfigDescription() { return FNBA->GetConfigDescription(); }

bool TNBASource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  // Data is filled only on success; after a failed lookup or an exception the caller gets an empty
  // text and false.
  Data.clear();
  try {
    std::string row, column, table;
    contract::ParseFieldRequest(Request, &row, &column, &table);
    std::string value;
    if (!FNBA->GetData(std::string(contract::StripAngleBrackets(column)), std::string(contract::StripAngleBrackets(row)),
                       table, value))
      return false;
    Data = std::move(value);
    return true;
  } catch (...) {
    std::shared_lock lock(FWrapperLock);
    if (FWrapper != nullptr) FWrapper->AddLogMessage(true, "Exception in GetDataFromXML");
    return false;
  }
}

bool TNBASource::GetMultiDataFromXML(TXMLUnicode*, TResultArray&) { return false; }

bool TNBASource::BeginGetData() {
  // The lock stays held after the return. Every call needs a matching EndGetData, or the
  // connection's other users stay blocked.
  FNBA->Lock().lock();
  FData.clear();
  return true;
}

void TNBASource::EndGetData() { FNBA->Lock().unlock(); }

TNBASettings TNBASource::Settings() {
  // Hands out a copy, so callers can work with the settings without holding the lock.
  std::lock_guard lock(FSettingsLock);
  return FSettings;
}

void TNBASource::SaveToXML(IXML* xml) {
  const TNBASettings s = Settings();
  xml->WriteElement("URL", s.Host);
  // The key is written encrypted together with a flag, by which LoadFromXML knows that it has to
  // decrypt.
  xml->WriteElement("apikey", foundation::AESEncryptToHex(s.APIKey, NBACryptKey(), false, false));
  xml->WriteElementBool("apikeyencrypted", true);
  xml->WriteElement("localdata", s.LocalDataFolder);
  xml->WriteElementBool("savemsg", s.SaveMessages);
  xml->WriteElementInt("restport", s.RestPort);
  xml->WriteElementInt("streamport", s.StreamPort);
}

void TNBASource::LoadFromXML(IXML* xml) {
  {
    std::lock_guard lock(FSettingsLock);
    FSettings.Host = xml->TextByName("URL")->AsString("");
    FSettings.APIKey = xml->TextByName("apikey")->AsString("");
    // Without the flag the text is taken as the plain key.
    if (xml->TextByName("apikeyencrypted")->AsBool(false))
      FSettings.APIKey = foundation::AESDecryptFromHex(FSettings.APIKey, NBACryptKey(), false);
    FSettings.LocalDataFolder = WithSlash(xml->TextByName("localdata")->AsString(DefaultNBADataFolder()));
    FSettings.SaveMessages = xml->TextByName("savemsg")->AsBool(false);
    FSettings.RestPort = xml->TextByName("restport")->AsInteger(kDefaultRestPort);
    FSettings.StreamPort = xml->TextByName("streamport")->AsInteger(kDefaultStreamPort);
    // With an error code, a folder that can't be created raises no exception and loading goes on.
    std::error_code ec;
    fs::create_directories(FSettings.LocalDataFolder, ec);
  }
  // Must stay outside the block above: ApplySettings locks FSettingsLock again through Settings(),
  // and a std::mutex can't be locked twice by one thread.
  ApplySettings();
}

void TNBASource::ApplySettings() {
  const TNBASettings s = Settings();
  // The connection is taken down before its fields change and started only after all of them are
  // set, so it doesn't start on a mix of old and new values.
  FNBA->Deinitialize();
  {
    std::lock_guard lock(FNBA->Lock());
    FNBA->APIKey = s.APIKey;
    FNBA->SaveMessages = s.SaveMessages;
    FNBA->SetDataFolder(s.LocalDataFolder);
    FNBA->Host = s.Host;
    FNBA->RestPort = s.RestPort;
    FNBA->StreamPort = s.StreamPort;
  }
  FNBA->Initialize();
}

bool TNBASource::Configure() {
  FNBA->Deinitialize();
  bool ok = false;
  if (FSetupRunner) {
    // The dialog edits a copy. Cancelling or an exception in the runner leaves FSettings as it
    // was.
    TNBASettings copy = Settings();
    try {
      ok = FSetupRunner(copy);
    } catch (...) {
      ok = false;
    }
    if (ok) {
      std::lock_guard lock(FSettingsLock);
      FSettings = copy;
    }
  }
  // Runs after a cancel too, since the connection was taken down on entry and has to start again
  // with the settings in force.
  ApplySettings();
  return ok;
}

std::string TNBASource::GetLastError() { return FLastError; }
void TNBASource::BeforeDelete() {}
void TNBASource::BeforeShutdown() { FNBA->SetConnectionEnabled(false); }
bool TNBASource::BeginUpdates() { return true; }
void TNBASource::EndUpdates() {}
bool TNBASource::GetListData(std::string_view, std::string_view, std::string_view, IXML*) { return false; }
void TNBASource::GetCaps(TQuillanCaps& Caps) { Caps.bHasRuntimeForm = true; }
void TNBASource::ShowRuntime() {
  if (!FWindowMaker || contract::ApplicationHandle() == nullptr) return;
  // Made on the first call and reused by later ones. A maker that returns null is asked again next
  // time.
  if (!FWindow) FWindow = FWindowMaker(*FNBA);
  if (FWindow) FWindow->Show();
}
void TNBASource::PrefetchData(TXMLUnicode*) {}

}  // namespace quillan::plugins::nba
