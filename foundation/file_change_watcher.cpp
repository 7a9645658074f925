#include "foundation/file_change_watcher.h"

#include <sys/stat.h>

#include <chrono>

#include "foundation/guarded_call.h"
#include "foundation/named_thread_start.h"

namespace quillan::foundation {

namespace {
constexpr int kErrorPauseMs = 500;
// How often a file without a notification watch is looked at (and a watch tried again).
constexpr int kPollMs = 1000;
}  // namespace

TFileChangeWatchThread::TFileChangeWatchThread() = default;

TFileChangeWatchThread::~TFileChangeWatchThread() {
    {
        std::lock_guard lock(FWaitLock);
        FTerminated.store(true);
    }
    FWake.notify_all();
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id())
            FThread.detach();
        else
            FThread.join();
    }
    // After the thread, which may subscribe again; the hub holds no pointer to us after it.
    TFolderWatchHub::Instance().Unsubscribe(this);
}

std::string TFileChangeWatchThread::FileName() const {
    std::lock_guard lock(FDataAccess);
    return FFileName;
}

int64_t TFileChangeWatchThread::FileLastWriteTime(const std::string& FileName) {
    struct stat st {};
    if (stat(FileName.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool TFileChangeWatchThread::Init(const std::string& FileName, bool MaskInitEvent) {
    if (FThread.joinable() || FileName.empty()) return false;
    {
        std::lock_guard lock(FDataAccess);
        FFileName = FileName;
    }
    FMaskInitEvent = MaskInitEvent;
    const auto slash = FileName.rfind('/');
    FFolder = slash == std::string::npos ? std::string("./") : FileName.substr(0, slash + 1);
    if (slash + 1 == FileName.size()) return false;  // a folder, no file
    const TFolderWatchResult result = TFolderWatchHub::Instance().Subscribe(FFolder, this);
    if (result == TFolderWatchResult::fwNoFolder) return false;
    // Recorded once watched: a write in between is noticed, not lost.
    FFileLastWriteTime = FileLastWriteTime(FileName);
    FWatched = result == TFolderWatchResult::fwWatching;
    FPollingFromStart = !FWatched;
    FThread = StartNamedThread("FileWatcher", [this] { Execute(); });
    return true;
}

void TFileChangeWatchThread::FolderChanged() {
    {
        std::lock_guard lock(FWaitLock);
        FChanged = true;
    }
    FWake.notify_all();
}

void TFileChangeWatchThread::FolderWatchLost() {
    {
        std::lock_guard lock(FWaitLock);
        FWatchLost = true;
    }
    FWake.notify_all();
}

bool TFileChangeWatchThread::PauseMs(int Ms) {
    std::unique_lock lock(FWaitLock);
    FWake.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FTerminated.load(); });
    return !FTerminated.load();
}

void TFileChangeWatchThread::ReportError(const std::exception& E) {
    {
        std::lock_guard lock(FDataAccess);
        FErrorMessage.clear();
    }
    CallHandler(OnError, this, E, FErrorMessage);
}

// Waits for notifications on the folder (or, without a watch, for the next look) until one
// leaves the file with a different last-write time (later, earlier or gone). False when
// woken for termination.
bool TFileChangeWatchThread::WaitForChange() {
    while (!FTerminated.load()) {
        if (FWatched) {
            std::unique_lock lock(FWaitLock);
            FWake.wait(lock, [this] { return FTerminated.load() || FChanged || FWatchLost; });
            if (FTerminated.load()) return false;
            FChanged = false;
            if (FWatchLost) {
                // The folder went away: look at the file now, then once a second.
                FWatchLost = false;
                FWatched = false;
            }
        } else {
            if (!PauseMs(kPollMs)) return false;
            {
                std::lock_guard lock(FWaitLock);
                FWatchLost = false;
                FChanged = false;
            }
            FWatched = TFolderWatchHub::Instance().Subscribe(FFolder, this) == TFolderWatchResult::fwWatching;
        }
        const int64_t now = FileLastWriteTime(FileName());
        if (now != FFileLastWriteTime) {
            FFileLastWriteTime = now;
            return true;
        }
    }
    return false;
}

void TFileChangeWatchThread::Execute() {
    if (OnThreadStart) OnThreadStart(this);
    if (!FMaskInitEvent && OnFileChange && !FTerminated.load()) OnFileChange(this);
    while (!FTerminated.load()) {
        try {
            if (WaitForChange() && !FTerminated.load() && OnFileChange) OnFileChange(this);
        } catch (const std::exception& e) {
            ReportError(e);
            PauseMs(kErrorPauseMs);
        } catch (...) {
            ReportError(std::runtime_error("unknown exception"));
            PauseMs(kErrorPauseMs);
        }
    }
    if (OnThreadStop) OnThreadStop(this);
}

}  // namespace quillan::foundation
