#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/export.h"

namespace quillan::foundation {

class TFileChangeWatchThread;

using TFileWatchErrorEvent =
    std::function<void(TFileChangeWatchThread* Sender, const std::exception& ExceptionObject, const std::string& ErrorMessage)>;
using TOnLog = std::function<void(const std::string& Msg)>;

// Watches one file and calls OnFileChange on its own thread whenever the file's
// last-write time changes. The folder is watched (so saves by rename are seen) and
// notifications are filtered by the file's own last-write time.
class QUILLAN_API TFileChangeWatchThread {
public:
    using TNotifyEvent = std::function<void(TFileChangeWatchThread* Sender)>;

    TFileChangeWatchThread();
    ~TFileChangeWatchThread();
    TFileChangeWatchThread(const TFileChangeWatchThread&) = delete;
    TFileChangeWatchThread& operator=(const TFileChangeWatchThread&) = delete;

    // Starts watching and the thread; false (and nothing started) when the folder
    // cannot be watched. Set the events before calling it.
    bool Init(const std::string& FileName, bool MaskInitEvent);
    std::string FileName() const;

    TNotifyEvent OnFileChange;
    TFileWatchErrorEvent OnError;
    TNotifyEvent OnThreadStart;
    TNotifyEvent OnThreadStop;
    TOnLog OnLog;  // kept for owners; the watcher itself does not log

    // Last-write time in nanoseconds since the epoch, 0 when the file is not there.
    static int64_t FileLastWriteTime(const std::string& FileName);

private:
    void Execute();
    bool WaitForChange();
    bool AddWatch();
    bool PauseMs(int Ms);  // false when woken for termination
    void ReportError(const std::exception& E);

    mutable std::mutex FDataAccess;
    std::string FFileName;
    std::string FFolder;
    std::string FBaseName;
    std::string FErrorMessage;
    int FInotify = -1;
    int FWatch = -1;
    int FWakeFd = -1;
    int64_t FFileLastWriteTime = 0;
    bool FMaskInitEvent = false;
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};

}  // namespace quillan::foundation
