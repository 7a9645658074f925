/*
 * Builds one zip of log and configuration files from the applications found at construction, then
 * sends it by FTP as a separate call. Construction fills the application list, the log folder, the
 * settings and the host's name and address, so both later steps work from members already set.
 * CollectLogs puts the archive's path in FZipName, which ZipfileSize and UpLoadFile read; a failed
 * collection or a finished upload empties it again. The time check leaves its text in
 * FTimeOffsetStr, which goes into the archive's information file.
 */
#include "logcollector/engine/collect_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "foundation/aes_text.h"
#include "logcollector/engine/file_names.h"
#include "logcollector/engine/ftp_upload.h"
#include "logcollector/engine/local_ip.h"
#include "platform/host_info.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace quillan::logcollector {

namespace {

namespace fs = std::filesystem;

std::tm LocalTime(TSystemTime Time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(Time);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// Drops bytes up to and including the space from both ends. The cast to unsigned matters: with a
// signed char, the bytes of non-ASCII letters would be negative and count as blank too.
std::string TrimControl(std::string Text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!Text.empty() && blank(Text.back())) Text.pop_back();
  std::size_t from = 0;
  while (from < Text.size() && blank(Text[from])) ++from;
  return Text.substr(from);
}

// Every file below Folder that the collector packs, in name order; linked folders are not
// entered, so a link cannot lead the walk in circles.
std::vector<std::string> ListCollectedFiles(const std::string& Folder) {
  std::vector<std::string> files;
  // Folders still to be read wait here instead of in recursive calls, so deep trees cost no call
  // stack.
  std::vector<fs::path> pending{Folder};
  while (!pending.empty()) {
    const fs::path dir = pending.back();
    pending.pop_back();
    std::error_code ec;
    // An error while opening or stepping through a folder ends that folder alone; those still
    // pending are read, and files already found stay in the list.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      // The status of the entry itself, not of a link's target, decides about descending. The file
      // test below does follow links, so a link to a regular file is collected.
      const fs::file_status own = it->symlink_status(typeError);
      if (fs::is_directory(own)) {
        pending.push_back(it->path());
      } else if (it->is_regular_file(typeError) && IsCollectedFile(it->path().filename().string())) {
        files.push_back(it->path().string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TCollectLog::TCollectLog(TLogEvent OnLogEvent, TProgressEvent OnProgressEvent, TCollectLogOptions Options)
    : TCollectLog(std::move(OnLogEvent), std::move(Options)) {
  // Set only after the other constructor has run, so nothing in construction can report progress;
  // log lines do arrive, because FOnLog is initialised before the body starts.
  FOnProgress = std::move(OnProgressEvent);
}

TCollectLog::TCollectLog(TLogEvent OnLogEvent, TCollectLogOptions Options)
    : FOptions(std::move(Options)), FOnLog(std::move(OnLogEvent)), FArchive(FOptions.SnapshotMemory) {
  FApps.ScanForApps();
  FLogFolder = CommonVorpaneFolder() + "voLogTool/";
  std::error_code ec;
  fs::create_directories(FLogFolder, ec);
  // Comes after FOnLog and FOptions are in place, since loading can start a time check that logs
  // and uses the NTP options.
  LoadSettings();
  FHostName = platform::ComputerDNSName();
  FIP = GetLocalIP();
}

TCollectLog::~TCollectLog() {
  if (StoreSettingsOnDestroy) SaveSettings();
}

void TCollectLog::Log(const std::string& Msg) const {
  if (FOnLog) FOnLog(Msg);
}

void TCollectLog::Progress(int Value) const {
  if (FOnProgress) FOnProgress(Value);
}

TSystemTime TCollectLog::Now() const { return FOptions.Clock ? FOptions.Clock() : std::chrono::system_clock::now(); }

// When the key cannot be opened, each setting takes the same default as a missing value would.
void TCollectLog::LoadSettings() {
  platform::TRegistry reg(platform::TRootKey::HKEY_CURRENT_USER);
  const bool open = reg.OpenKeyReadOnly(kSettingsKey);
  const auto text = [&](const char* Name, const std::string& Default) {
    return open ? reg.ReadString(Name, Default) : Default;
  };
  Station = text("station", "");
  Contact = text("contact", "");
  Email = text("email", "");
  Phone = text("phone", "");
  Desc = text("desc", "");
  Proxy = open && reg.ReadBool("useproxy", false);
  ProxyHost = text("proxyhost", "");
  ProxyPort = open ? reg.ReadInteger("proxyport", 21) : 21;
  // FNTPHost is still empty during construction, so any non-empty host differs from it and is
  // queried here, before the constructor returns.
  SetNTPHost(text("ntp", FOptions.DefaultNTPHost));
  FFTPPassword = TrimControl(foundation::AESDecryptFromHex(text("ftppassword", ""), FOptions.PasswordKey, false));
}

// The value names and the password key must match those in LoadSettings, or a stored setting is
// not found again. Nothing is written if the key cannot be opened or created.
void TCollectLog::SaveSettings() {
  platform::TRegistry reg(platform::TRootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKey(kSettingsKey, true)) return;
  reg.WriteString("station", Station);
  reg.WriteString("contact", Contact);
  reg.WriteString("email", Email);
  reg.WriteString("phone", Phone);
  reg.WriteString("desc", Desc);
  reg.WriteBool("useproxy", Proxy);
  reg.WriteString("proxyhost", ProxyHost);
  reg.WriteInteger("proxyport", ProxyPort);
  reg.WriteString("ntp", FNTPHost);
  reg.WriteString("ftppassword", foundation::AESEncryptToHex(FFTPPassword, FOptions.PasswordKey, false, true));
}

// Setting the same host again does nothing, even if its last check failed; only a different value
// starts a query.
void TCollectLog::SetNTPHost(const std::string& Value) {
  if (Value == FNTPHost) return;
  FNTPHost = Value;
  CheckTime();
}

void TCollectLog::CheckTime() {
  std::string error;
  const auto serverTime =
      FNTPHost.empty() ? std::nullopt : QuerySNTPTime(FNTPHost, FOptions.NTPPort, FOptions.NTPTimeoutMs, error);
  // An empty host ends here as well, without a query. The times and text of an earlier check stay
  // as they were.
  if (!serverTime) {
    Log("Failed connecting to NTP Server.");
    return;
  }
  // Read after the server has answered, so the wait for the reply does not count as clock offset.
  FComputerTime = Now();
  FInternetTime = *serverTime;
  // Cut to whole seconds, with the sign dropped in the text: a machine at 14:05:04 against an
  // actual 14:05:09 gives "5 seconds", and so does one that is 5 seconds ahead.
  const auto between = std::chrono::duration_cast<std::chrono::seconds>(FInternetTime - FComputerTime).count();
  const std::string internet = FormatClockTime(LocalTime(FInternetTime));
  FTimeOffsetStr = "Machine Time: " + FormatClockTime(LocalTime(FComputerTime)) + "\r\nActual Time: " + internet +
                   "\r\nTimeOffset: " + std::to_string(between < 0 ? -between : between) + " seconds.";
  Log("Retrieved actual time from NTP: " + internet);
}

void TCollectLog::SetFTPPassword(const std::string& Value) {
  if (Value != FFTPPassword) FFTPPassword = Value;
}

bool TCollectLog::MeetCollectLogsReq() const { return !Station.empty() && !Desc.empty(); }

std::int64_t TCollectLog::ZipfileSize() const {
  struct stat st{};
  if (FZipName.empty() || ::stat(FZipName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

std::string TCollectLog::InfoText() const {
  return "Vorpane log collected at: " + FormatCollectedTime(LocalTime(Now())) + "\r\n" +
         "HostName: " + FHostName + "\r\n" +
         "IP: " + FIP + "\r\n" +
         "Machine Description: " + Desc + "\r\n" +
         "Station: " + Station + "\r\n" +
         "Contact: " + Contact + "\r\n" +
         "Email: " + Email + "\r\n" +
         "Phone: " + Phone + "\r\n" +
         "Comments: " + Comments + "\r\n" +
         "Time of Issue: " + IssueTime + "\r\n" + FTimeOffsetStr + "\r\n";
}

bool TCollectLog::CollectLogs() {
  if (!MeetCollectLogsReq()) return false;
  try {
    // The name carries the time to the second, so a second run within the same second gets the
    // same path; the unlink below removes the earlier file first.
    FZipName = FLogFolder + MakeZipName(Station, Desc, LocalTime(Now()));
    Log("Saving archive in " + FZipName);
    ::unlink(FZipName.c_str());
    FArchive.Open(FZipName, FLogFolder);
    FArchive.SetComment(kArchiveComment);
    try {
      FArchive.AddText("Info.txt", InfoText());
    } catch (const ELogCollectorError&) {
      // The archive is still worth having without it.
    }
    for (int i = 0; i < FApps.Count(); ++i) {
      // Each application owns a band of 30 steps: the first starts at 0, the second at 30, the
      // third at 60.
      FProgress = i * 30;
      AddDataToZip(FApps.GetItem(i));
    }
    FArchive.Close();
    Log("");
    Log("Finished collecting logs!");
    Progress(-1);
    return true;
  } catch (const std::exception& e) {
    Log(std::string("Error creating log archive:") + e.what());
    // With the name gone, ZipfileSize gives -1 and UpLoadFile returns false, so a broken archive
    // is not sent. The exception still reaches the caller.
    FZipName.clear();
    FArchive.Discard();
    throw;
  }
}

// The information entry is added before the folder is checked, so an application whose folder is
// missing still appears in the archive. A file that cannot be added is logged and skipped.
void TCollectLog::AddDataToZip(const TvoApplication& App) {
  try {
    FArchive.AddText(ZipEntryName(App.FFolder + "/Info.txt"),
                     "Application: " + App.FName + "\r\nVersion: " + App.FVersion + "\r\n");
  } catch (const ELogCollectorError&) {
  }
  std::error_code ec;
  if (!fs::is_directory(App.FFolder, ec)) return;
  // The archive itself lies below the common folder, which is one of the folders walked; it stays
  // out because ".zip" is not a collected extension.
  const std::vector<std::string> files = ListCollectedFiles(App.FFolder);
  const int n = static_cast<int>(files.size());
  for (int k = 1; k <= n; ++k) {
    const std::string& path = files[static_cast<std::size_t>(k - 1)];
    Log("Adding " + path + " to archive.");
    try {
      FArchive.AddFile(path, ZipEntryName(path));
    } catch (const ELogCollectorError& e) {
      Log("Error adding " + path + " to archive: " + e.what());
    }
    // Multiplying before dividing keeps the steps: file 3 of 4 in the second application gives 30
    // + 90 / 4 = 52, and the last file fills the band at 60. An empty list never gets here, so n
    // is not zero.
    Progress(FProgress + k * 30 / n);
  }
}

// The callbacks capture this and the call blocks until the transfer ends, so the object must live
// that long. After a refusal or failure FZipName is kept, and the same archive can be tried again.
bool TCollectLog::UpLoadFile() {
  if (ZipfileSize() < 0) return false;
  TFTPUpload upload;
  upload.Host = FOptions.FTPHost;
  upload.Port = FOptions.FTPPort;
  upload.User = kFTPUser;
  upload.Password = FFTPPassword;
  upload.RemoteFolder = kFTPFolder;
  upload.LocalFile = FZipName;
  upload.RemoteName = fs::path(FZipName).filename().string();
  upload.UseProxy = Proxy;
  upload.ProxyHost = ProxyHost;
  upload.ProxyPort = ProxyPort;
  upload.CAFile = FOptions.CAFile;
  TFTPEvents events;
  events.OnConnected = [this] { Log("Connected to Kalvoro FTP."); };
  events.OnStatus = [this](const std::string& Text) { Log(Text); };
  events.OnWorkBegin = [this] { Progress(0); };
  // Byte counts above INT_MAX are held at that value, as the progress event takes an int.
  events.OnWork = [this](std::int64_t Sent) { Progress(static_cast<int>(std::min<std::int64_t>(Sent, INT_MAX))); };
  const TFTPResult result = UploadByFTP(upload, events);
  switch (result.Outcome) {
    case TFTPOutcome::foUploaded:
      // Only the name is forgotten, the file stays in the log folder; another call returns false
      // until a new archive is collected.
      FZipName.clear();
      return true;
    case TFTPOutcome::foLoginRefused:
      Log("FTP Login Error: " + result.ReplyText);
      if (OnFTPLoginFail) OnFTPLoginFail(result.ResponseCode);
      return false;
    case TFTPOutcome::foFailed:
      break;
  }
  throw ELogCollectorError(result.Error);
}

}  // namespace quillan::logcollector
