#pragma once

// TCollectLog: the collection engine both log collector programs run. It keeps the site
// information and connection settings in the registry, finds the maker's applications,
// packs their log and configuration files with an information file into one zip archive
// in its own folder, checks the clock against a time server and uploads the archive by
// FTP. Every step is reported as a log line, progress as a number.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "logcollector/engine/applications.h"
#include "logcollector/engine/build_settings.h"
#include "logcollector/engine/file_names.h"
#include "logcollector/engine/log_archive.h"
#include "logcollector/engine/sntp_client.h"
#include "platform/export.h"

namespace quillan::logcollector {

using TLogEvent = std::function<void(const std::string& Msg)>;
// Progress of the collection (0 .. applications x 30) or the upload (bytes sent); -1 when
// the collection finished.
using TProgressEvent = std::function<void(int Progress)>;
using TFTPLoginFailEvent = std::function<void(int ResponseCode)>;

// What the build settings fix, open to tests and tools.
struct QUILLAN_API TCollectLogOptions {
  std::string PasswordKey = kDefaultPasswordKey;  // key text of the stored FTP password
  std::string FTPHost = kDefaultFTPHost;
  int FTPPort = 21;
  std::string CAFile;                             // certificates trusted for FTPS; empty: the system's
  std::string DefaultNTPHost = kDefaultNTPHost;   // when the registry names none
  std::uint16_t NTPPort = kSNTPPort;
  int NTPTimeoutMs = kSNTPTimeoutMs;
  std::function<TSystemTime()> Clock;             // default: the system clock
  std::size_t SnapshotMemory = TLogArchive::kDefaultMemoryBudget;
};

inline constexpr const char* kSettingsKey = "Software\\Kalvoro\\voLogTool\\info";
inline constexpr const char* kFTPUser = "customerlogs";
inline constexpr const char* kFTPFolder = "/Customer Logs/Sites/voLog";
inline constexpr const char* kArchiveComment = "Vorpane logs";

class QUILLAN_API TCollectLog {
 public:
  // Scans the applications, makes the log folder, loads the settings (which runs a time
  // check) and reads the host's name and address, logging as it goes.
  explicit TCollectLog(TLogEvent OnLogEvent, TCollectLogOptions Options = {});
  TCollectLog(TLogEvent OnLogEvent, TProgressEvent OnProgressEvent, TCollectLogOptions Options = {});
  // Stores the settings in the registry unless StoreSettingsOnDestroy was cleared.
  ~TCollectLog();
  TCollectLog(const TCollectLog&) = delete;
  TCollectLog& operator=(const TCollectLog&) = delete;

  // Station and Desc both non-empty (blanks count).
  bool MeetCollectLogsReq() const;
  // Builds the archive: False without doing anything when the requirement is not met,
  // True when written; raises (after logging) when the archive cannot be written.
  bool CollectLogs();
  // Uploads the archive: False when there is none or the login is refused (OnFTPLoginFail
  // is told); True when stored; raises on any other failure.
  bool UpLoadFile();
  // Size of the archive file, -1 when ZipName names no file.
  std::int64_t ZipfileSize() const;
  void SaveSettings();

  const TApplications& Apps() const { return FApps; }
  const std::string& LogFolder() const { return FLogFolder; }
  const std::string& ZipName() const { return FZipName; }
  const std::string& TimeOffsetStr() const { return FTimeOffsetStr; }
  const std::string& HostName() const { return FHostName; }
  const std::string& IP() const { return FIP; }
  const std::string& NTPHost() const { return FNTPHost; }
  // A changed host runs a time check.
  void SetNTPHost(const std::string& Value);
  const std::string& FTPPassword() const { return FFTPPassword; }
  void SetFTPPassword(const std::string& Value);

  std::string Station, Contact, Email, Phone, Desc;
  std::string IssueTime, Comments;  // not stored
  bool Proxy = false;
  std::string ProxyHost;
  int ProxyPort = 21;
  TFTPLoginFailEvent OnFTPLoginFail;
  bool StoreSettingsOnDestroy = true;

 private:
  void Log(const std::string& Msg) const;
  void Progress(int Value) const;
  TSystemTime Now() const;
  void LoadSettings();
  void CheckTime();
  std::string InfoText() const;
  void AddDataToZip(const TvoApplication& App);

  TCollectLogOptions FOptions;
  TLogEvent FOnLog;
  TProgressEvent FOnProgress;
  TApplications FApps;
  TLogArchive FArchive;
  std::string FLogFolder;
  std::string FZipName;
  int FProgress = 0;
  TSystemTime FComputerTime{}, FInternetTime{};
  std::string FTimeOffsetStr;
  std::string FHostName, FIP;
  std::string FNTPHost;
  std::string FFTPPassword;
};

}  // namespace quillan::logcollector
