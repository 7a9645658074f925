#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/folder_watch_hub.h"
#include "platform/export.h"

namespace quillan::foundation {

class TFileChangeWatchThread;

using TFileWatchErrorEvent =
    std::function<void(TFileChangeWatchThread* Sender, const std::exception& ExceptionObject, const std::string& ErrorMessage)>;
using TOnLog = std::function<void(const std::string& Msg)>;

// Watches one file and calls OnFileChange on its own thread whenever the file's
// last-write time changes. The folder is watched (so saves by rename are seen) through the
// process's one folder-watch hub, and notifications are filtered by the file's own
// last-write time. Where no watch can be placed, or the folder goes away, the file is
// looked at once a second instead until a watch can be placed again.
class QUILLAN_API TFileChangeWatchThread : private IFolderWatchSubscriber {
public:
    using TNotifyEvent = std::function<void(TFileChangeWatchThread* Sender)>;

    TFileChangeWatchThread();
    ~TFileChangeWatchThread();
    TFileChangeWatchThread(const TFileChangeWatchThread&) = delete;
    TFileChangeWatchThread& operator=(const TFileChangeWatchThread&) = delete;

    // Starts watching and the thread; false (and nothing started) when the folder is not
    // there. Set the events before calling it.
    bool Init(const std::string& FileName, bool MaskInitEvent);
    std::string FileName() const;
    // True when Init could place no change notification: the file is polled once a second.
    bool Polling() const { return FPollingFromStart; }

    TNotifyEvent OnFileChange;
    TFileWatchErrorEvent OnError;
    TNotifyEvent OnThreadStart;
    TNotifyEvent OnThreadStop;
    TOnLog OnLog;  // kept for owners; the watcher itself does not log

    // Last-write time in nanoseconds since the epoch, 0 when the file is not there.
    static int64_t FileLastWriteTime(const std::string& FileName);

private:
    void FolderChanged() override;
    void FolderWatchLost() override;
    void Execute();
    bool WaitForChange();
    bool PauseMs(int Ms);  // false when woken for termination
    void ReportError(const std::exception& E);

    mutable std::mutex FDataAccess;
    std::string FFileName;
    std::string FFolder;
    std::string FErrorMessage;
    int64_t FFileLastWriteTime = 0;
    bool FMaskInitEvent = false;
    bool FPollingFromStart = false;
    bool FWatched = false;  // the thread's own: a notification watch is placed

    std::mutex FWaitLock;  // the flags below
    std::condition_variable FWake;
    bool FChanged = false;
    bool FWatchLost = false;
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};

}  // namespace quillan::foundation
