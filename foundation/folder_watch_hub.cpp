/*
 * Maps folders to inotify watches and passes their events from one background thread to the
 * subscribers. FLifeLock is held through the whole of Subscribe and Unsubscribe, so starting and
 * stopping the thread never overlap; FLock guards the maps and is also taken by the thread while
 * it calls subscribers. The first successful Subscribe starts the thread, which sleeps in poll on
 * the inotify descriptor and on an eventfd that StopIfIdle writes to end it.
 */
#include "foundation/folder_watch_hub.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "foundation/named_thread_start.h"

namespace quillan::foundation {

namespace {
// IN_MOVED_TO catches files saved by renaming over the old one. IN_ONLYDIR makes a path that is
// not a folder fail with ENOTDIR.
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// These codes mean that the path leads to no folder; other failures, such as ENOSPC when the
// watches are used up, are reported as lack of resources.
bool FolderMissing(int Code) {
    return Code == ENOENT || Code == ENOTDIR || Code == ENAMETOOLONG || Code == ELOOP;
}
}  // namespace

TFolderWatchHub& TFolderWatchHub::Instance() {
    // Never destroyed: watchers may outlive static destruction at exit.
    static auto* hub = new TFolderWatchHub;
    return *hub;
}

int TFolderWatchHub::WatchCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FWatches.size());
}

// Only Subscribe looks at the limit, so lowering it leaves existing watches in place.
void TFolderWatchHub::SetWatchLimit(int Limit) {
    std::lock_guard lock(FLock);
    FWatchLimit = Limit;
}

void TFolderWatchHub::StopIfIdle() {
    {
        std::lock_guard lock(FLock);
        if (!FWatches.empty()) return;
    }
    // FLock must be free during the join: the thread may be waiting for it in Dispatch and would
    // never get to see the wake-up.
    if (FThread.joinable()) {
        const uint64_t one = 1;
        (void)!write(FWakeFd, &one, sizeof one);
        FThread.join();
    }
    std::lock_guard lock(FLock);
    if (FInotify >= 0) close(FInotify);
    if (FWakeFd >= 0) close(FWakeFd);
    FInotify = FWakeFd = -1;
    FFolders.clear();
}

TFolderWatchResult TFolderWatchHub::Subscribe(const std::string& Folder, IFolderWatchSubscriber* Subscriber) {
    if (Folder.empty() || Subscriber == nullptr) return TFolderWatchResult::fwNoFolder;
    std::lock_guard life(FLifeLock);
    TFolderWatchResult result = TFolderWatchResult::fwWatching;
    {
        std::lock_guard lock(FLock);
        const auto known = FFolders.find(Folder);
        // A folder that is already watched costs no new watch and passes even at the limit: with a
        // limit of 2 and two folders watched, a third is refused but another subscriber to the
        // first is not.
        if (FWatchLimit >= 0 && static_cast<int>(FWatches.size()) >= FWatchLimit &&
            (known == FFolders.end() || !FWatches.count(known->second)))
            return TFolderWatchResult::fwNoResources;
        if (FInotify < 0) {
            FInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (FInotify >= 0 && FWakeFd < 0) FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        }
        // Asked again even when known: the folder may have been replaced by another one.
        const int wd = FInotify < 0 || FWakeFd < 0 ? -1 : inotify_add_watch(FInotify, Folder.c_str(), kWatchMask);
        if (wd >= 0) {
            // Two names of one folder (links, "a/../a/") get the same descriptor: one watch.
            FFolders[Folder] = wd;
            auto& subscribers = FWatches[wd].Subscribers;
            if (std::find(subscribers.begin(), subscribers.end(), Subscriber) == subscribers.end())
                subscribers.push_back(Subscriber);
        } else {
            // errno must still be that of the failed call, so nothing may come between the two.
            result = FInotify >= 0 && FolderMissing(errno) ? TFolderWatchResult::fwNoFolder
                                                          : TFolderWatchResult::fwNoResources;
        }
    }
    // On failure this closes an inotify instance opened above for nothing. The thread gets the
    // descriptors by value, so it never reads those fields without the lock; events that arrive
    // before it starts wait in the kernel.
    if (result != TFolderWatchResult::fwWatching)
        StopIfIdle();
    else if (!FThread.joinable())
        FThread = StartNamedThread("FolderWatch", [this, inotify = FInotify, wake = FWakeFd] { Execute(inotify, wake); });
    return result;
}

void TFolderWatchHub::Unsubscribe(IFolderWatchSubscriber* Subscriber) {
    std::lock_guard life(FLifeLock);
    {
        // Callbacks run under this lock, so once it is held none is in progress.
        std::lock_guard lock(FLock);
        for (auto it = FWatches.begin(); it != FWatches.end();) {
            auto& subscribers = it->second.Subscribers;
            subscribers.erase(std::remove(subscribers.begin(), subscribers.end(), Subscriber), subscribers.end());
            if (!subscribers.empty()) {
                ++it;
                continue;
            }
            // The kernel answers with an IN_IGNORED event for this descriptor, which DropWatch
            // ignores because the entry is gone by then.
            inotify_rm_watch(FInotify, it->first);
            const int wd = it->first;
            it = FWatches.erase(it);
            std::erase_if(FFolders, [wd](const auto& entry) { return entry.second == wd; });
        }
    }
    StopIfIdle();
}

// The kernel has already removed the watch here, so only the maps are cleaned. The thread cannot
// join itself: if this was the last watch, it runs on until a later call reaches StopIfIdle.
void TFolderWatchHub::DropWatch(int Wd) {
    const auto it = FWatches.find(Wd);
    if (it == FWatches.end()) return;
    for (auto* subscriber : it->second.Subscribers) subscriber->FolderWatchLost();
    FWatches.erase(it);
    std::erase_if(FFolders, [Wd](const auto& entry) { return entry.second == Wd; });
}

void TFolderWatchHub::Dispatch(const char* Buffer, long Length) {
    std::lock_guard lock(FLock);
    // -2 matches no event, as even an overflow event carries -1. Events for descriptors 1, 1, 2, 1
    // give three calls: 1, 2, 1.
    int lastWd = -2;  // one call per folder for a run of its events
    for (long at = 0; at < Length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(Buffer + at);
        at += static_cast<long>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
            // Events were dropped: every watcher looks at its file again.
            for (auto& [wd, watch] : FWatches)
                for (auto* subscriber : watch.Subscribers) subscriber->FolderChanged();
            lastWd = -2;
            continue;
        }
        if (event->mask & IN_IGNORED) {
            DropWatch(event->wd);
            lastWd = -2;
            continue;
        }
        if (event->wd == lastWd) continue;
        lastWd = event->wd;
        const auto it = FWatches.find(event->wd);
        if (it == FWatches.end()) continue;
        for (auto* subscriber : it->second.Subscribers) subscriber->FolderChanged();
    }
}

void TFolderWatchHub::Execute(int Inotify, int WakeFd) {
    // A read fails if the buffer cannot hold the next event, so the size allows for names of full
    // length.
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        pollfd fds[2] = {{Inotify, POLLIN, 0}, {WakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;  // EINTR; nothing else can fail on two valid descriptors
        if (fds[1].revents & POLLIN) return;
        // The descriptor is non-blocking, so draining it ends with an error instead of a wait that
        // would miss the wake-up.
        for (;;) {
            const ssize_t n = read(Inotify, buffer, sizeof buffer);
            if (n <= 0) break;  // EAGAIN: all read
            Dispatch(buffer, n);
        }
    }
}

}  // namespace quillan::foundation
