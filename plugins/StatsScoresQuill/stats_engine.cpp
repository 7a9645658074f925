/*
 * Runs the feed in cycles on a timer thread: fetch the file list, download what is new, changed or
 * live, parse it, rebuild the output document, save and notify. FCycleLock is held for a whole
 * cycle, which lets StopCycle wait for its end. FLock guards files, leagues, output and wrapper
 * for short stretches and is released during downloads; FSaveLock puts saves in sequence. A cycle
 * takes FLock many times, so calling StopCycle with FLock held would deadlock. GetData answers
 * from the last finished output document, independent of a cycle in progress.
 */
#include "plugins/StatsScoresQuill/stats_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "contract/http_text.h"
#include "foundation/base64.h"
#include "foundation/xml_conversions.h"
#include "platform/code_page.h"
#include "platform/http_client.h"
#include "plugins/StatsScoresQuill/date_format.h"

namespace quillan::plugins::stats {

namespace fs = std::filesystem;

namespace {

// A file of the folder written through a temporary name and renamed into place.
class TTempFile {
 public:
  // Folder is a bare prefix and must end with a separator: "/d/" and "download" give
  // "/d/.download-XXXXXX.tmp". mkstemps replaces the six X and keeps the 4-character suffix. The
  // file lies in its target's folder, so the later rename stays within one file system.
  TTempFile(const std::string& Folder, std::string_view Stem) {
    FPath = Folder + "." + std::string(Stem) + "-XXXXXX.tmp";
    FFd = ::mkstemps(FPath.data(), 4);
    FCreated = FFd >= 0;
  }
  // FCreated is kept apart from FFd because Commit closes the file before renaming it; if the
  // rename fails, the leftover is still removed here.
  ~TTempFile() {
    if (FFd >= 0) ::close(FFd);
    if (FCreated && !FCommitted) ::unlink(FPath.c_str());
  }
  bool Opened() const { return FFd >= 0; }
  bool Write(std::string_view Bytes) {
    while (!Bytes.empty()) {
      // write may take fewer bytes than offered; the loop goes on with the rest.
      const ssize_t n = ::write(FFd, Bytes.data(), Bytes.size());
      if (n < 0) return false;
      Bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Flushes to disk and renames over Target.
  bool Commit(const std::string& Target) {
    // The data is forced to disk before the rename, so a crash should leave either the old file or
    // the complete new one under the target name.
    if (::fsync(FFd) != 0) return false;
    ::close(FFd);
    // Marks the descriptor as closed, so the destructor does not close a number that may since
    // belong to another file.
    FFd = -1;
    if (::rename(FPath.c_str(), Target.c_str()) != 0) return false;
    FCommitted = true;
    return true;
  }

 private:
  std::string FPath;
  int FFd = -1;
  bool FCreated = false;
  bool FCommitted = false;
};

// Control characters of a name from the feed shown as \xNN in a log line.
std::string Printable(std::string_view Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Takes at most 300 bytes. A line feed becomes \x0A, which keeps the entry on one log line, and
  // bytes from 0x80 up pass unchanged so that UTF-8 text stays readable.
  for (const char ch : Text.substr(0, 300)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

// The name is appended to DataFolder to form a path, so separators and the two dot names are
// refused. The engine's own data file and names containing ".tmp" are refused too, as a download
// under such a name could replace the stored state or pass for a temporary file.
bool IsPlainFeedFileName(std::string_view Name) {
  if (Name.empty() || Name == "." || Name == ".." || Name.size() > 255) return false;
  if (Name == kDataFileName || Name.find(".tmp") != std::string_view::npos) return false;
  for (const char ch : Name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') return false;
  }
  return true;
}

TStats::TStats()
    : Now(LocalNow),
      FTimer(std::make_unique<foundation::TTimerThread>("StatsTimer")),
      FHttp(std::make_unique<platform::THttpClient>()),
      FEventLinks(std::make_unique<contract::TEventLinks>()),
      FOutputXML(std::make_unique<TXMLUnicode>()) {
  // The handler is set before the thread starts, so the thread cannot find it missing. Cycles do
  // not run until StartTimer sets FActive.
  FTimer->OnTimer = [this] { OnTimer(); };
  FTimer->Start();
}

TStats::~TStats() {
  // Ends a running cycle first, then the thread itself; the timer calls into this object, so both
  // must be over before the members are destroyed.
  StopCycle();
  FTimer->Shutdown();
}

void TStats::SetDLWrapper(contract::IQuillanWrapper* Wrapper) {
  // Comes before FLock is taken: the wait is for a cycle that may itself need FLock to log.
  if (Wrapper == nullptr) StopCycle();  // no cycle may call a wrapper that is going away
  std::lock_guard lock(FLock);
  FDLWrapper = Wrapper;
}

void TStats::SetTimeZone(std::string_view Name) {
  FTimeZone = Name;
  FZone = platform::TTimeZone::Find(Name);
  if (!FZone) LogOnce("tz:" + FTimeZone, "Unknown time zone \"" + Printable(Name) + "\": schedules are not read");
}

// ---- life -------------------------------------------------------------------------------

void TStats::StartTimer() {
  // Clears what an earlier StopCycle left behind, in FAbort and in the HTTP client, before a cycle
  // can begin.
  FAbort = false;
  FHttp->ResetAbort();
  FActive = true;
  FTimer->ResetTimer(FInterval * 1000, true);
}

void TStats::StopCycle() {
  // Cleared before the wait, so a tick already waiting for FCycleLock returns as soon as it gets
  // the lock.
  FActive = false;
  FAbort = true;
  FHttp->Abort();
  FTimer->Cancel();
  std::lock_guard wait(FCycleLock);  // a running cycle ends (its transfer aborted)
}

void TStats::Initialize() {
  Load();
  {
    std::lock_guard lock(FLock);
    // Marks the known files as changed, so that stored schedules are parsed in the first cycle
    // even if nothing new is downloaded.
    for (auto& [name, record] : FFiles) record.FChanged = true;
  }
  StartTimer();
  FInitialized = true;
}

void TStats::Deinitialize() {
  StopCycle();
  // Saves just when Initialize has run; otherwise the empty state of an unused source would
  // overwrite the stored one.
  if (FInitialized) Save();
  FInitialized = false;
}

void TStats::FlushData() {
  // Has to come first: a cycle works with pointers into FFiles after releasing FLock, and clearing
  // the map would leave them dangling. With the records gone, the next cycle downloads the listed
  // files again.
  StopCycle();
  {
    std::lock_guard lock(FLock);
    FFiles.clear();
    FLeagues.clear();
  }
  Changed();
  if (FInitialized) StartTimer();
}

void TStats::OnTimer() {
  std::lock_guard cycle(FCycleLock);
  if (!FActive) return;
  try {
    RetrieveFileList();
    // Names are collected under the lock and parsed without it. FileRecord looks each one up
    // again, along with its FChanged flag.
    std::vector<std::string> schedules;
    {
      std::lock_guard lock(FLock);
      for (const auto& [name, record] : FFiles)
        if (record.FChanged && name.find("SCHEDULE") != std::string::npos) schedules.push_back(name);
    }
    for (const auto& name : schedules) {
      // An abort leaves the cycle here, before output, save and notification.
      if (FAbort) return;
      if (TStatFile* record = FileRecord(name); record != nullptr && record->FChanged) ParseFile(*record);
    }
    UpdateStatus("Idle...");
    GenerateOutput();
    Save();
    Changed();
  } catch (...) {
    // The cycle ends; the next one retries.
  }
}

void TStats::RunCycle() {
  // Runs one cycle on the calling thread. FActive is set for its duration because OnTimer would
  // otherwise return at once, and then gets its previous value back.
  FAbort = false;
  FHttp->ResetAbort();
  const bool active = FActive.exchange(true);
  OnTimer();
  FActive = active;
}

// ---- notifications and logging ------------------------------------------------------------

void TStats::Changed() {
  FEventLinks->Notify(kStateDataChanged, nullptr);
  if (OnDataChanged) OnDataChanged();
}

void TStats::UpdateStatus(std::string_view Msg) {
  // Uses the replaceable clock, or the machine's time if none is set. The text is a local, so the
  // pointer given to the listeners is good for the length of this call.
  std::string text = FormatDateTimeText("h:nn:ss am/pm", Now ? Now() : LocalNow()) + " - " + std::string(Msg);
  FEventLinks->Notify(kStateStatusText, &text);
}

void TStats::LogError(std::string_view Msg) {
  std::lock_guard lock(FLock);
  if (FDLWrapper != nullptr) FDLWrapper->AddLogMessage(true, Msg);
}

void TStats::LogOnce(std::string_view Key, std::string_view Msg) {
  {
    std::lock_guard lock(FLoggedLock);
    // insert reports whether the key was new, so a repeated problem is logged once per key; the
    // key holds the name or folder, so another one is reported separately. The inner lock is
    // released before LogError takes FLock.
    if (!FLogged.insert(std::string(Key)).second) return;
  }
  LogError(Msg);
}

// ---- downloads --------------------------------------------------------------------------

bool TStats::DownloadFile(const std::string& Filename, std::string* Body) {
  // Created before the request, so a folder that cannot be written costs no download. On each
  // early return below, its destructor removes the file.
  TTempFile temp(DataFolder, "download");
  if (!temp.Opened()) {
    LogOnce("write:" + DataFolder, "Cannot write files in the data folder " + DataFolder);
    return false;
  }
  UpdateStatus("Downloading " + Filename);
  platform::THttpRequest request;
  request.URL = URL;
  // A base address with or without its final slash leads to the same request.
  if (request.URL.empty() || request.URL.back() != '/') request.URL += '/';
  request.URL += contract::PercentEncode(Filename);
  request.Headers = {
      {"Authorization", contract::MakeBasicAuthValue(Username, Password)},
      {"Cache-Control", "no-cache"}};
  request.ConnectTimeoutMs = 15000;
  request.LowSpeedTimeSeconds = 30;
  request.MaxRedirects = 5;
  request.MaxBodyBytes = kMaxDownloadBytes;
  platform::THttpResponse response;
  try {
    response = FHttp->Execute(request);
  } catch (const platform::THttpError& e) {
    // A transfer broken off by StopCycle ends here too and is no error worth logging.
    if (!FAbort) LogError("Download of " + Printable(Filename) + " failed: " + e.what());
    return false;
  }
  if (response.StatusCode != 200) {
    LogError("HTTP Error: " + std::to_string(response.StatusCode) + " - " + response.StatusText);
    return false;
  }
  if (!temp.Write(response.Body) || !temp.Commit(DataFolder + Filename)) {
    LogError("Cannot write " + DataFolder + Printable(Filename));
    return false;
  }
  // Moved out last, since Write above still needs the bytes.
  if (Body != nullptr) *Body = std::move(response.Body);
  UpdateStatus("Downloaded " + Filename);
  return true;
}

void TStats::RetrieveFileList() {
  std::string body;
  // If the list cannot be fetched, the known files stay as they are and the cycle continues with
  // them.
  if (DownloadFile(kFileListName, &body)) ParseListOfFiles(body);
}

TStatFile* TStats::FileRecord(const std::string& Name) {
  std::lock_guard lock(FLock);
  auto it = FFiles.find(Name);
  return it == FFiles.end() ? nullptr : &it->second;
}

void TStats::ParseListOfFiles(std::string_view Bytes) {
  TXMLUnicode xml;
  if (!xml.LoadFromBuffer(Bytes.data(), Bytes.size()) || xml.Root() == nullptr) return;
  // The list may be the root element itself or a child of it.
  const foundation::TXMLElement* list = xml.Root()->Name() == "file-list" ? xml.Root() : xml.Root()->ByName("file-list");
  if (list == nullptr) return;
  for (int i = 0; i < list->Count(); ++i) {
    if (FAbort) return;
    const foundation::TXMLElement* file = list->GetElement(i);
    if (file->Name() != "file") continue;
    const std::string name = file->Attrib("name").Value();
    // Skipped without a log entry; IsPlainFeedFileName would refuse these names as well, but with
    // a message.
    if (name.find(".tmp") != std::string::npos) continue;
    if (!IsPlainFeedFileName(name)) {
      LogOnce("name:" + name, "File list entry skipped, its name is not a plain file name: " + Printable(name));
      continue;
    }
    TDateTime modified = 0;
    // A missing or unreadable part counts as 0: for the hour that means midnight, while 0 is no
    // valid month or day.
    const auto part = [&](const char* attr) { return file->Attrib(attr).AsInteger(0); };
    if (!foundation::TryEncodeDateTime(part("year"), part("month"), part("date"), part("hour"), part("minute"),
                                       part("second"), 0, modified)) {
      LogOnce("date:" + name, "File list entry skipped, its date is missing or impossible: " + Printable(name));
      continue;
    }
    TStatFile* record;
    {
      std::lock_guard lock(FLock);
      // try_emplace keeps an existing record with its date and adds an empty one for a new name.
      // The pointer is used after the unlock, which holds because FlushData stops the cycle before
      // clearing the map.
      auto [it, added] = FFiles.try_emplace(name);
      if (added) it->second.FFilename = name;
      record = &it->second;
    }
    std::error_code ec;
    // A file is skipped when its date is unchanged and its copy is still on disk. Names containing
    // "LIVE" are downloaded in each cycle whatever their date. With ec set, a failed lookup counts
    // as a missing file and does not throw.
    if (record->FLastModified == modified && fs::exists(DataFolder + name, ec) &&
        name.find("LIVE") == std::string::npos)
      continue;
    if (DownloadFile(name, nullptr)) {
      {
        std::lock_guard lock(FLock);
        // Set after a successful download alone, so a failed one is tried again in the next cycle.
        record->FLastModified = modified;
        record->FChanged = true;
      }
      ParseFile(*record);
    }
  }
}

// ---- leagues and output ------------------------------------------------------------------

TLeague* TStats::AddLeague() {
  std::lock_guard lock(FLock);
  FLeagues.push_back(std::make_unique<TLeague>());
  // The list keeps ownership; the pointer is good until FLeagues is cleared by a flush or a load.
  return FLeagues.back().get();
}

TLeague* TStats::LeagueByID(std::string_view ID) {
  std::lock_guard lock(FLock);
  for (auto& league : FLeagues)
    if (league->ID == ID) return league.get();
  return nullptr;
}

TLeague* TStats::LeagueByAlias(std::string_view Alias) {
  std::lock_guard lock(FLock);
  for (auto& league : FLeagues)
    if (league->Alias == Alias) return league.get();
  return nullptr;
}

void TStats::MoveLeague(TLeague* League, bool Up) {
  {
    std::lock_guard lock(FLock);
    for (std::size_t i = 0; i < FLeagues.size(); ++i) {
      if (FLeagues[i].get() != League) continue;
      if (Up && i > 0) std::swap(FLeagues[i], FLeagues[i - 1]);
      if (!Up && i + 1 < FLeagues.size()) std::swap(FLeagues[i], FLeagues[i + 1]);
      // Needed after a move down: the league now sits at i + 1, and going on would carry it to the
      // end of the list. At either end of the list the move does nothing.
      break;
    }
  }
  Save();
}

// Both limits count whole days and are inclusive: with DaysBefore at 1, yesterday at any hour is
// in and the day before is out. Today passes whatever the limits are.
bool TStats::InDateWindow(TDateTime Time, TDateTime NowTime) const {
  const int day = DatePart(Time);
  const int today = DatePart(NowTime);
  if (day == today) return true;
  if (day < today) return today - day <= DaysBefore;
  return day - today <= DaysAfter;
}

void TStats::GenerateOutput() {
  auto xml = std::make_unique<TXMLUnicode>();
  // Declared before the lock so that it is destroyed after it: the previous document is freed once
  // FLock is released, and readers do not wait for that.
  std::unique_ptr<TXMLUnicode> old;
  std::lock_guard lock(FLock);
  xml->CreateElement("stats");
  int total = 0;
  for (const auto& league : FLeagues) league->SaveOutputToXML(*xml, DateFormat, TimeFormat, total);
  // The count is known after the leagues have been written, so the position returns to the root to
  // add it there.
  xml->SetCurrentElement(xml->Root());
  xml->AddAttrib("gameCount", static_cast<std::int32_t>(total));
  xml->CloseElement();
  old = std::exchange(FOutputXML, std::move(xml));
}

// Column is a path to an element, the root if empty; Row names an attribute, or the element's text
// if empty. An empty Column with Row "gameCount" gives the total. When something is not found the
// result is false and Data is empty.
bool TStats::GetData(std::string_view Column, std::string_view Row, std::string_view TableName, std::string& Data) {
  std::lock_guard lock(FLock);
  Data.clear();
  try {
    if (!FOutputXML || FOutputXML->Root() == nullptr) return false;
    const foundation::TXMLElement* element =
        Column.empty() ? FOutputXML->Root() : FOutputXML->ByPathIndexed(Column, true);
    if (element == nullptr) return false;
    if (!Row.empty()) {
      const foundation::TXMLAttribute* attr = element->Attributes().Find(Row);
      if (attr == nullptr) return false;
      Data = attr->Value();
    } else {
      Data = element->Text().Value();
    }
    return true;
  } catch (...) {
    return false;
  }
}

// ---- stored form ---------------------------------------------------------------------------

void TStats::Load() {
  TXMLUnicode xml;
  std::error_code ec;
  const std::string path = DataFolder + kDataFileName;
  // Without a readable data file the lists stay as they are; output is generated and listeners
  // told in either case.
  if (fs::exists(path, ec) && xml.LoadFromFileInMemory(path) && xml.Root() != nullptr) LoadFromXML(xml);
  GenerateOutput();
  Changed();
}

void TStats::LoadFromXML(TXMLUnicode& xml) {
  std::lock_guard lock(FLock);
  FFiles.clear();
  FLeagues.clear();
  const foundation::TXMLElement* root = xml.Root();
  if (const foundation::TXMLElement* files = root->ByName("files")) {
    for (int i = 0; i < files->Count(); ++i) {
      const foundation::TXMLElement* e = files->GetElement(i);
      if (e->Name() != "file") continue;
      const std::string name = e->Attrib("filename").Value();
      // Stored names are checked like those from the feed, because they become paths in the data
      // folder too.
      if (!IsPlainFeedFileName(name)) continue;
      TStatFile& record = FFiles[name];
      record.FFilename = name;
      record.FLastModified = e->Attrib("modified").AsISODateTime(true);
      record.FChanged = true;
    }
  }
  if (foundation::TXMLElement* leagues = root->ByName("leagues")) {
    for (int i = 0; i < leagues->Count(); ++i) {
      foundation::TXMLElement* e = leagues->GetElement(i);
      if (e->Name() != "league") continue;
      FLeagues.push_back(std::make_unique<TLeague>());
      // LoadFromXML receives just the document, so the current element has to be set to this
      // league first.
      xml.SetCurrent(e);
      FLeagues.back()->LoadFromXML(xml);
    }
  }
}

void TStats::SaveToText(std::string& Text) {
  TXMLUnicode xml;
  {
    // FLock covers building the tree; turning it into text needs no lock, as the tree is local.
    std::lock_guard lock(FLock);
    xml.CreateElement("data");
    xml.CreateElement("files");
    for (const auto& [name, record] : FFiles) {
      xml.CreateElement("file");
      xml.AddAttrib("filename", std::string_view(name));
      xml.AddAttribISODate("modified", record.FLastModified, true);
      xml.CloseElement();
    }
    xml.CloseElement();
    xml.CreateElement("leagues");
    for (const auto& league : FLeagues) {
      xml.CreateElement("league");
      league->SaveToXML(xml);
      xml.CloseElement();
    }
    xml.CloseElement();
    xml.CloseElement();
  }
  xml.SaveToString(Text, true);
}

void TStats::Save() {
  // Held from taking the snapshot to the rename; otherwise a slower save could put its older text
  // over a newer one.
  std::lock_guard one(FSaveLock);
  std::string folder;
  {
    std::lock_guard lock(FLock);
    folder = DataFolder;
  }
  // Without a data folder there is nowhere to save, which is not treated as an error.
  if (folder.empty()) return;
  std::string text;
  SaveToText(text);
  TTempFile temp(folder, "Data.xml");
  if (!temp.Opened() || !temp.Write(text) || !temp.Commit(folder + kDataFileName))
    LogOnce("save:" + folder, "Cannot write " + folder + kDataFileName);
}

}  // namespace quillan::plugins::stats
