#pragma once

// The common body of the file sources: one document (single-file mode) or one document per
// table preset (table mode), kept fresh by watching the files or polling them, and read by
// table, element path and attribute.
//
// New documents are built outside the locks from a whole-file read, swapped in under the
// data lock, and reported through DataChanged after it is released. A read or parse that
// fails never replaces what is served. Input (watchers or the poll timer) is always stopped
// and its threads joined before the settings change or the wrapper goes.
//
// Lookups only read the documents (they never move a document's cursor), so readers share
// the data lock: BeginGetData or BeginUpdates takes it for the calls that follow on that
// thread, and a lookup outside them takes it for itself. Swaps, table changes and the
// settings lookups depend on take it alone. Readers never take the settings lock.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/document_browse.h"
#include "contract/quillan_interfaces.h"
#include "contract/ui/setup_settings.h"
#include "foundation/file_change_watcher.h"
#include "foundation/read_write_lock.h"
#include "foundation/timer_thread.h"
#include "foundation/xml_document.h"
#include "platform/export.h"
#include "plugins/FileSourceKit/file_reading.h"

namespace quillan::plugins::filesource {

using contract::IQuillan;
using contract::IQuillanWrapper;
using contract::IXML;
using contract::TQuillanCaps;
using contract::TResultArray;
using foundation::TXMLUnicode;

// One file the source reads: a table of table mode (or the single file, TableName empty),
// its path and, for sources that transform, its style sheet.
struct TFilePreset {
  std::string TableName;
  std::string FilePath;
  std::string StylePath;
};

// What the input machinery needs of a source's settings, copied when input starts.
struct TInputSettings {
  bool UseTables = false;
  bool Polled = false;
  std::int32_t PollingTime = 5;  // seconds
  bool WrapIndices = false;
  std::string MainFile;
  std::string MainStyle;
  std::vector<TFilePreset> Presets;
};

enum class TBuildStatus : std::uint8_t { bsLoaded, bsIgnored, bsMissing, bsFailed };

struct TBuildResult {
  TBuildStatus Status = TBuildStatus::bsFailed;
  std::unique_ptr<TXMLUnicode> Document;  // set exactly when bsLoaded
};

// Who asks for a file to be read.
enum class TReadPurpose : std::uint8_t { rpWatch, rpPoll };

// Where the two sources differ in wording and in small rules.
struct TFileSourceRules {
  std::string SetPositionException;  // prefix of the message
  std::string GetDataException;      // whole text, or prefix when GetDataExceptionMessage
  bool GetDataExceptionMessage = false;
  std::string ChangedException;  // whole text, or prefix of the table name when ChangedExceptionTable
  bool ChangedExceptionTable = false;
  std::vector<int> RetryDelaysMs;  // sleeps before each attempt after a change event
  bool StopRetryWhenMissing = false;
  bool MultiResolvesTable = false;  // each "mr" cell resolves the table text again
  bool MultiAlwaysTrue = false;
};

class QUILLAN_API TFileSource : public contract::TInterfacedObject<IQuillan> {
 public:
  TFileSource(std::string Name, TFileSourceRules Rules);
  ~TFileSource() override;

  // IQuillan
  void Init(IQuillanWrapper* Wrapper) override;
  void UnlinkWrapper() override;
  std::int32_t GetRepresentMode() override;
  bool GetTables(IXML* xml) override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  void* GetUserData() override;
  void SetUserData(void* Value) override;
  std::string GetName() override;
  void SetName(std::string_view Value) override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  bool BeginGetData() override;
  void EndGetData() override;
  void LoadFromXML(IXML* xml) override;
  std::string GetLastError() override;
  void BeforeDelete() override;
  void BeforeShutdown() override;
  bool BeginUpdates() override;
  void EndUpdates() override;
  bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, IXML* xml) override;
  void GetCaps(TQuillanCaps& Caps) override;
  void ShowRuntime() override;
  void PrefetchData(TXMLUnicode* Request) override;

  // The value at Column (path) and Row (attribute, "" for the text) of Table, under the
  // data lock (shared); false when there is none.
  bool SetPosition(std::string_view Column, std::string_view Row, std::string_view Table, std::string& Value);

  // Names of the tables now held, in order of creation (for tests and tools).
  std::vector<std::string> TableNames();
  // True while a watcher or the poll timer runs.
  bool InputRunning();

  // The setup dialog Configure shows; none (Configure returns false and changes nothing)
  // when the plug-in has no dialog. Kept per source, so nothing outlives the plug-in
  // library that made it.
  void SetDialogRunner(contract::ui::TSetupDialogRunner Runner);

 protected:
  // The settings as the input machinery needs them; called under the lock.
  virtual TInputSettings InputSettings() const = 0;
  // Reads the settings element (cursor on it); called under the settings lock with input
  // stopped.
  virtual void ReadSettings(IXML* xml) = 0;
  // Reads File into a new document; runs on input threads, outside the locks. SingleFile
  // tells the single file of single-file mode from a preset's.
  virtual TBuildResult BuildDocument(const TFilePreset& File, TReadPurpose Purpose, bool SingleFile) = 0;

  void AddLog(bool IsError, std::string_view Text);
  void Changed(std::string_view Table);
  // Starts watching or polling under the settings now in force (stops what ran before).
  void StartInput();
  // Stops and joins every watcher and the poll timer; a wait in a change handler is woken.
  void StopInput();
  // Copies what lookups need from the settings; call under the settings lock after they
  // change.
  void SettingsChanged();
  // Drops every table with its document.
  void ClearTables();
  // The frame of Configure: with input stopped, Edit shows the dialog on a copy and, on
  // OK, applies it (under the lock) and reports the dialog's two requests; then the
  // tables are cleared as asked and input restarts.
  bool ConfigureInput(const std::function<bool(bool& ClearData, bool& TableNameChanged)>& Edit);
  contract::ui::TSetupDialogRunner DialogRunner();
  // The settings lock (settings, name, dialog); never taken by lookups.
  std::recursive_mutex& Lock() noexcept { return FLock; }
  // Sleeps Ms unless input is being stopped; false when it is.
  bool PauseUnlessStopping(int Ms);

 private:
  struct TTable {
    std::string Name;
    std::unique_ptr<TXMLUnicode> XML;
  };

  TTable& FindOrAddTable(std::string_view Name);  // under the data lock alone; exact name
  TTable* FindTable(std::string_view Name);       // under the data lock; ASCII case ignored
  // The document of Table in table mode (logged and nullptr when there is none); in
  // single-file mode lookups take FXML without a call.
  TXMLUnicode* TableDocument(std::string_view Table, std::string_view Column, std::string_view Row);
  // Apart from TableDocument, whose every call would otherwise pay for the message's frame.
  [[gnu::noinline, gnu::cold]] void LogUnknownTable(std::string_view Table, std::string_view Column,
                                                    std::string_view Row);
  // SetPosition; Held tells that this thread holds the data lock already.
  bool LookUp(std::string_view Column, std::string_view Row, std::string_view Table, std::string& Value, bool Held);
  // Swaps Document in for the table (or the single document); the old one is freed after
  // the data lock is released.
  void SwapIn(const TFilePreset& Target, bool SingleFile, std::unique_ptr<TXMLUnicode> Document);
  void EnsureTable(std::string_view Name);

  void StartPolling(const TInputSettings& Settings);
  void StartWatching(const TInputSettings& Settings);
  void OnPollTimer();
  void WatchedFileChanged(const std::string& FileName);
  // One load of FileName's targets on the calling thread, for a file no watcher follows.
  void LoadWithoutWatcher(const std::string& FileName);
  // Change-event handling of one target: attempts after the configured sleeps until a
  // document is swapped in; true when one was.
  bool ReloadAfterChange(const TFilePreset& Target, bool SingleFile);

  // True when this thread holds the data lock's shared side for this source through
  // BeginGetData or BeginUpdates.
  bool ReadHeldHere() const;
  // The first begin of this thread for this source, and its last end: apart from
  // BeginGetData and EndGetData, whose every other call only counts.
  [[gnu::noinline]] void BeginRead();
  [[gnu::noinline]] void EndRead();

  std::recursive_mutex FLock;  // settings, name, dialog
  std::atomic<IQuillanWrapper*> FWrapper{nullptr};
  std::string FName;
  void* FUserData = nullptr;
  std::string FLastError;
  // What lookups read: the documents and the two settings they follow.
  foundation::TReadWriteLock FDataLock;
  std::unique_ptr<TXMLUnicode> FXML;
  std::vector<std::unique_ptr<TTable>> FTables;
  bool FUseTables = false;
  bool FWrapIndices = false;
  const TFileSourceRules FRules;
  contract::ui::TSetupDialogRunner FDialogRunner;

  // Input: serialised by FInputLock; handlers read FActive, which changes only while no
  // input runs.
  std::mutex FInputLock;
  TInputSettings FActive;
  std::unique_ptr<foundation::TTimerThread> FTimer;
  std::map<std::string, std::unique_ptr<foundation::TFileChangeWatchThread>> FFilesToMonitor;
  std::mutex FStopLock;
  std::condition_variable FStopSignal;
  bool FStopping = false;
};

// Sets Text to the UTF-8 text of a file's Bytes (DecodeFileText) and returns the empty
// document to load it into: one that takes the text as UTF-8 whatever it declares when the
// bytes were decoded.
QUILLAN_API std::unique_ptr<TXMLUnicode> DocumentForFileText(std::string_view Bytes, TFileEncoding Encoding,
                                                             std::string& Text);

}  // namespace quillan::plugins::filesource
