#include "foundation/file_change_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/guarded_call.h"
#include "foundation/named_thread_start.h"

namespace quillan::foundation {

namespace {
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr int kErrorPauseMs = 500;
}  // namespace

TFileChangeWatchThread::TFileChangeWatchThread() = default;

TFileChangeWatchThread::~TFileChangeWatchThread() {
    FTerminated.store(true);
    if (FWakeFd >= 0) {
        const uint64_t one = 1;
        (void)!write(FWakeFd, &one, sizeof one);
    }
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id())
            FThread.detach();
        else
            FThread.join();
    }
    // Descriptors go only after the thread that waits on them has ended.
    if (FInotify >= 0) close(FInotify);
    if (FWakeFd >= 0) close(FWakeFd);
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

bool TFileChangeWatchThread::AddWatch() {
    FWatch = inotify_add_watch(FInotify, FFolder.c_str(), kWatchMask);
    return FWatch >= 0;
}

bool TFileChangeWatchThread::Init(const std::string& FileName, bool MaskInitEvent) {
    if (FThread.joinable() || FileName.empty()) return false;
    {
        std::lock_guard lock(FDataAccess);
        FFileName = FileName;
    }
    FMaskInitEvent = MaskInitEvent;
    const auto slash = FileName.rfind('/');
    FFolder = slash == std::string::npos ? std::string(".") : FileName.substr(0, slash + 1);
    FBaseName = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    if (FBaseName.empty()) return false;
    FFileLastWriteTime = FileLastWriteTime(FileName);
    if (FInotify < 0) FInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FWakeFd < 0) FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FInotify < 0 || FWakeFd < 0 || !AddWatch()) return false;
    FThread = StartNamedThread("FileWatcher", [this] { Execute(); });
    return true;
}

bool TFileChangeWatchThread::PauseMs(int Ms) {
    pollfd fd{FWakeFd, POLLIN, 0};
    poll(&fd, 1, Ms);
    return !FTerminated.load();
}

void TFileChangeWatchThread::ReportError(const std::exception& E) {
    {
        std::lock_guard lock(FDataAccess);
        FErrorMessage.clear();
    }
    CallHandler(OnError, this, E, FErrorMessage);
}

// Waits for notifications on the folder until one leaves the file with a different
// last-write time (later, earlier or gone). False when woken for termination.
bool TFileChangeWatchThread::WaitForChange() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (!FTerminated.load()) {
        if (FWatch < 0) {
            // The folder went away: watch it again once it is back; meanwhile look at
            // the file after every pause.
            if (!PauseMs(kErrorPauseMs)) return false;
            AddWatch();
            const int64_t now = FileLastWriteTime(FileName());
            if (now != FFileLastWriteTime) {
                FFileLastWriteTime = now;
                return true;
            }
            continue;
        }
        pollfd fds[2] = {{FInotify, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
        }
        if (FTerminated.load() || (fds[1].revents & POLLIN)) return false;
        const ssize_t n = read(FInotify, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            throw std::runtime_error(std::string("reading change notifications failed: ") + std::strerror(errno));
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_IGNORED) FWatch = -1;
            at += sizeof(inotify_event) + event->len;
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
