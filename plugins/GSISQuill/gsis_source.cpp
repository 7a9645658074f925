/*
 * Messages arrive on the connector's reader thread, are parsed, replace the current document under
 * FLock, are announced to the host and, if wanted, are written to a cache file. Value requests
 * look up a path in that document under the same lock. Loading settings stops the reader, reads
 * the cache and connects again, in that order. FConfigLock serializes such reconfigurations and is
 * separate from FLock, because stopping the reader waits for a thread that may itself need FLock.
 */
#include "plugins/GSISQuill/gsis_source.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <random>

#include "contract/document_browse.h"
#include "contract/quillan_utils.h"
#include "foundation/data_folder.h"
#include "foundation/guid.h"
#include "platform/code_page.h"
#include "foundation/message_queue/message_queue.h"
#include "platform/paths.h"
#include "platform/text_fold.h"

namespace quillan::plugins::gsis {

namespace {

bool MakeFolders(const std::string& Folder) {
  std::error_code ec;
  // The result is left to the directory test below, since create_directories also returns false
  // for a folder that already exists. Mode 0700 is set on the last folder of the path only.
  std::filesystem::create_directories(Folder, ec);
  ::chmod(Folder.c_str(), 0700);
  return std::filesystem::is_directory(Folder, ec);
}

}  // namespace

std::unique_ptr<TXMLUnicode> ReadMessageBody(const std::string& Body) {
  auto document = std::make_unique<TXMLUnicode>();
  const bool bom = Body.starts_with("\xEF\xBB\xBF") || Body.starts_with("\xFF\xFE") || Body.starts_with("\xFE\xFF");
  bool loaded;
  // Bytes 3C 00 without a mark mean UTF-16LE, which is converted to UTF-8 first; the size test
  // keeps Body[1] in range. A body with a mark goes to the document unchanged.
  if (!bom && Body.size() >= 2 && Body[0] == '<' && Body[1] == '\0') {
    const std::string text = platform::Utf16LEToUtf8(Body);
    loaded = document->LoadFromBuffer(text.data(), text.size());
  } else {
    loaded = document->LoadFromBuffer(Body.data(), Body.size());
  }
  if (!loaded || document->Root() == nullptr || !document->Eof()) return nullptr;
  return document;
}

std::string NewCacheUID() {
  std::random_device random;
  foundation::TGUID g;
  g.D1 = random();
  g.D2 = static_cast<std::uint16_t>(random());
  // Sets the version 4 and variant bits of a random GUID: 0xABCD becomes 0x4BCD here, and a first
  // D4 byte of 0xFF becomes 0xBF below.
  g.D3 = static_cast<std::uint16_t>((random() & 0x0FFF) | 0x4000);
  for (auto& b : g.D4) b = static_cast<std::uint8_t>(random());
  g.D4[0] = static_cast<std::uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return foundation::GUIDToString(g);
}

TGSISQuill::TGSISQuill(platform::TTickClock& Clock, std::string DataFolder)
    : TSettingsSource(kGSISName), FClock(Clock), FDataFolder(std::move(DataFolder)), FCacheUID(NewCacheUID()), FConnector(Clock) {
  if (FDataFolder.empty()) FDataFolder = foundation::GetServerDataFolder();
  if (FDataFolder.back() != '/') FDataFolder += '/';
  FXML = std::make_unique<TXMLUnicode>();
  FSettings.Path = kDefaultQueuePath;
  // The callbacks capture this, so the object must outlive the reader; the destructor therefore
  // stops the connector before it unlinks the wrapper.
  FConnector.OnMessage = [this](const std::string& Label, const std::string& Body) { MessageReceived(Label, Body); };
  FConnector.OnAcceptMessage = [this](const std::string& Label) { return AcceptLabel(Label); };
  FConnector.OnLogMessage = [this](bool IsError, const std::string& Msg) { Log(IsError, Msg); };
}

TGSISQuill::~TGSISQuill() {
  FConnector.DeInit();
  FLink.Unlink();
}

void TGSISQuill::Log(bool IsError, const std::string& Msg) { FLink.Log(IsError, Msg); }

std::string TGSISQuill::CacheUID() {
  std::lock_guard lock(FLock);
  return FCacheUID;
}

std::string TGSISQuill::CachePath() {
  std::lock_guard lock(FLock);
  return FDataFolder + "cache/" + FCacheUID + "/";
}

std::string TGSISQuill::GetConfigDescription() {
  std::lock_guard lock(FLock);
  std::string text = FSettings.Path;
  // Path "q" and label "L" give "q : L"; without a path the text is just "L".
  if (!FSettings.Label.empty()) text += (FSettings.Path.empty() ? "" : " : ") + FSettings.Label;
  return text;
}

bool TGSISQuill::GetBrowseData(TXMLUnicode*, std::string_view, IXML* xml) {
  // Held for the whole walk, so the reader thread cannot replace the document while it is being
  // written out.
  std::lock_guard lock(FLock);
  if (!FXML || FXML->Root() == nullptr) return false;
  contract::WriteBrowseElement(FXML->Root(), xml, true);
  return true;
}

bool TGSISQuill::BeginUpdates() {
  // FLock stays held until EndUpdates, which must run on the same thread. Meanwhile the reader
  // blocks as soon as it checks a label or stores a document.
  FLock.lock();
  return true;
}

void TGSISQuill::EndUpdates() { FLock.unlock(); }

// ---- settings and connecting ---------------------------------------------------------------

void TGSISQuill::SaveToXML(IXML* xml) {
  std::lock_guard lock(FLock);
  xml->WriteElement("path", FSettings.Path);
  xml->WriteElement("label", FSettings.Label);
  xml->WriteElementBool("wrap", FSettings.Wrap);
  xml->WriteElementBool("cacheresults", FSettings.CacheResults);
  // Saved so that the next load finds the same cache folder again.
  xml->WriteElement("cacheuid", FCacheUID);
}

void TGSISQuill::LoadFromXML(IXML* xml) {
  std::lock_guard config(FConfigLock);
  TGSISSettings s;
  s.Path = xml->TextByName("path")->AsString("");
  s.Label = xml->TextByName("label")->AsString("");
  s.Wrap = xml->TextByName("wrap")->AsBool(false);
  s.CacheResults = xml->TextByName("cacheresults")->AsBool(true);
  std::string uid = xml->TextByName("cacheuid")->AsString("");
  // The folder BeforeDelete removes: only a braced GUID names it.
  foundation::TGUID parsed;
  // A name such as ".." would make CachePath point at the data folder itself, and BeforeDelete
  // removes that path with everything in it. A missing name gets a new GUID silently, an invalid
  // one with a logged error.
  if (!uid.empty() && !foundation::TryStringToGUID(uid, parsed)) {
    const std::string fresh = NewCacheUID();
    Log(true, "Invalid cache folder name in settings: " + uid + ", using " + fresh);
    uid = fresh;
  } else if (uid.empty()) {
    uid = NewCacheUID();
  }
  // The reader stops first, and the cache is read before it starts again: a message taken
  // meanwhile is never overwritten by the older cache.
  FConnector.DeInit();
  {
    std::lock_guard lock(FLock);
    FSettings = s;
    FCacheUID = uid;
  }
  // Without caching, the document already in memory stays; with it, a failed load clears the
  // document until a message arrives.
  if (s.CacheResults) LoadCache();
  Connect();
}

// Callers hold FConfigLock. The reader runs only when both path and label are set; if both are
// missing, the path is the one reported.
void TGSISQuill::Connect() {
  const TGSISSettings s = Settings();
  if (!s.Path.empty() && !s.Label.empty()) {
    if (!FConnector.Init(s.Path, s.Label)) FLink.SetLastError(FConnector.LastError());
  } else {
    FConnector.DeInit();
    FLink.SetLastError(s.Path.empty() ? "No path set." : "No message label set.");
  }
  // Made even when the queue did not open.
  if (s.CacheResults) MakeFolders(CachePath());
}

bool TGSISQuill::Configure() {
  TGSISDialogRunner runner;
  TGSISSettings copy;
  TakeDialog(runner, copy);
  // The dialog edits a copy with neither lock held, so requests and the reader go on while it is
  // open, and cancelling changes nothing. Unlike LoadFromXML, accepting does not read the cache.
  if (!runner || !runner(copy)) return false;
  std::lock_guard config(FConfigLock);
  {
    std::lock_guard lock(FLock);
    FSettings = copy;
  }
  Connect();
  return true;
}

void TGSISQuill::BeforeDelete() {
  // The reader stops first, since a message arriving later would let SaveCache create the folder
  // again.
  FConnector.DeInit();
  std::error_code ec;
  std::filesystem::remove_all(CachePath(), ec);
}

// ---- messages and the cache ----------------------------------------------------------------

bool TGSISQuill::AcceptLabel(const std::string& MsgLabel) {
  std::string label;
  {
    std::lock_guard lock(FLock);
    label = FSettings.Label;
  }
  // Case is ignored: a configured "Stats" also takes "STATS".
  return platform::FoldCase(MsgLabel) == platform::FoldCase(label);
}

void TGSISQuill::MessageReceived(const std::string&, const std::string& MsgBody) {
  const std::string label = Settings().Label;
  // Compares with the last body that was stored, so a repeat causes neither a change report nor a
  // cache write. Only the reader thread uses this field, hence no lock.
  if (!FCurrentMsgBody.empty() && !MsgBody.empty() && FCurrentMsgBody == MsgBody) {
    Log(false, "Identical message received for label: " + label);
    return;
  }
  Log(false, "Message received for label: " + label);
  std::unique_ptr<TXMLUnicode> document;
  try {
    document = ReadMessageBody(MsgBody);
  } catch (const std::exception&) {
    document.reset();
  }
  // Neither the document nor FCurrentMsgBody changes here, so the same bad body sent again is
  // parsed and reported again.
  if (!document) {
    Log(true, "Invalid document received for label: " + label + ", keeping the previous one");
    return;
  }
  StoreDocument(std::move(document));
  FCurrentMsgBody = MsgBody;
}

void TGSISQuill::StoreDocument(std::unique_ptr<TXMLUnicode> Document) {
  try {
    bool cache;
    std::string label;
    {
      std::lock_guard lock(FLock);
      FXML = std::move(Document);
      cache = FSettings.CacheResults;
      label = FSettings.Label;
    }
    // Called after FLock is released, so a host that reacts by requesting values from another
    // thread is not held up by this one. The report also does not wait for the disk.
    FLink.DataChanged("");
    Log(false, "New data received for label: " + label);
    if (cache) {
      std::lock_guard lock(FLock);
      SaveCache();
    }
  } catch (const std::exception&) {
    Log(true, "Exception in SetGSISObject");
  }
}

std::string TGSISQuill::CacheFile() {
  // The label is the file name inside the GUID folder. An empty result makes both SaveCache and
  // LoadCache report failure without touching a file.
  return platform::IsPlainName(FSettings.Label) ? FDataFolder + "cache/" + FCacheUID + "/" + FSettings.Label : std::string();
}

void TGSISQuill::SaveCache() {
  const std::string file = CacheFile();
  // Used only in log lines. CachePath locks FLock again while the caller holds it, so that mutex
  // must allow re-entry by its owner.
  const std::string shown = file.empty() ? CachePath() + FSettings.Label : file;
  if (file.empty() || !MakeFolders(CachePath())) {
    Log(true, "Failed writing data to cache: " + shown);
    return;
  }
  if (!FXML) return;
  if (FXML->SaveToFile(file))
    Log(false, "Data cached to disk: " + file);
  else
    Log(true, "Failed writing data to cache: " + file);
}

void TGSISQuill::LoadCache() {
  std::lock_guard lock(FLock);
  const std::string file = CacheFile();
  const std::string shown = file.empty() ? CachePath() + FSettings.Label : file;
  // Loaded into a separate document, so a half-read file never becomes the current one.
  auto document = std::make_unique<TXMLUnicode>();
  bool loaded = false;
  try {
    loaded = !file.empty() && std::filesystem::is_regular_file(file) && document->LoadFromFile(file) &&
             document->Root() != nullptr;
  } catch (const std::exception&) {
    loaded = false;
  }
  if (loaded) {
    FXML = std::move(document);
    Log(false, "Data loaded from cache: " + file);
  } else {
    // Drops the earlier document, which may belong to other settings. A first start with no cache
    // file yet also ends here.
    FXML.reset();
    Log(true, "Failed loading data from cache: " + shown);
  }
}

// ---- requests ------------------------------------------------------------------------------

bool TGSISQuill::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  if (Request == nullptr) return false;
  try {
    std::string column, row;
    contract::ParseFieldRequest(Request, &row, &column, nullptr);
    column = std::string(contract::StripAngleBrackets(column));
    row = std::string(contract::StripAngleBrackets(row));
    long long number = 0;
    // The column is a path to an element, so a plain number is refused.
    if (contract::ReadsAsInteger(column, number)) return false;
    // The value found stays in this request's own variable.
    std::string value;
    {
      std::lock_guard lock(FLock);
      if (!FXML) return false;
      try {
        const foundation::TXMLElement* element = FXML->ByPathIndexed(column, FSettings.Wrap);
        if (element == nullptr) return false;
        // Row 0 or an empty row gives the element's text, any other number finds nothing, and
        // other text names an attribute: row "count" returns the value of count.
        if (contract::ReadsAsInteger(row, number)) {
          if (number != 0) return false;
          value = element->Text().Value();
        } else if (row.empty()) {
          value = element->Text().Value();
        } else {
          const auto* attribute = element->Attributes().Find(row);
          if (attribute == nullptr) return false;
          value = attribute->Value();
        }
      } catch (const std::exception&) {
        // A lookup that throws counts as not found and is not logged, unlike failures outside this
        // block.
        return false;
      }
    }
    // Data was cleared on entry and is filled only here, so it is empty whenever the result is
    // false.
    Data = std::move(value);
    return true;
  } catch (const std::exception&) {
    Log(true, "Exception in getDataFromXML");
    return false;
  }
}

}  // namespace quillan::plugins::gsis
