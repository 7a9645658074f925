#pragma once

// One inotify instance for the whole process, shared by every file watcher. Linux allows
// few instances per user (128 by default, shared with every other program), but many
// watches: so each folder is watched once, its notifications are handed to every watcher
// of that folder, and the watch goes when its last watcher does. The hub's thread runs
// only while some folder is watched.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/export.h"

namespace quillan::foundation {

// Told on the hub's thread, under the hub's lock: keep it short and call no hub function.
class IFolderWatchSubscriber {
public:
    // Something in the folder changed (or notifications were lost: look again).
    virtual void FolderChanged() = 0;
    // The folder's watch ended (the folder went away); the subscription is gone with it.
    virtual void FolderWatchLost() = 0;

protected:
    ~IFolderWatchSubscriber() = default;
};

enum class TFolderWatchResult { fwWatching, fwNoFolder, fwNoResources };

class QUILLAN_API TFolderWatchHub {
public:
    static TFolderWatchHub& Instance();

    // fwNoFolder when the folder is not there (or no folder); fwNoResources when it is but
    // no watch can be placed (instances or watches used up): the caller polls instead.
    TFolderWatchResult Subscribe(const std::string& Folder, IFolderWatchSubscriber* Subscriber);
    // After it returns no call to Subscriber runs or will come.
    void Unsubscribe(IFolderWatchSubscriber* Subscriber);

    // Folders now watched.
    int WatchCount() const;
    // Caps the folders watched at once (-1: no cap), as if the system had no more watches
    // to give: lets tests take the path of a full system.
    void SetWatchLimit(int Limit);

    TFolderWatchHub(const TFolderWatchHub&) = delete;
    TFolderWatchHub& operator=(const TFolderWatchHub&) = delete;

private:
    TFolderWatchHub() = default;
    ~TFolderWatchHub() = default;

    struct TWatch {
        std::vector<IFolderWatchSubscriber*> Subscribers;
    };

    void StopIfIdle();   // under FLifeLock
    void Execute(int Inotify, int WakeFd);
    void Dispatch(const char* Buffer, long Length);
    void DropWatch(int Wd);  // under FLock

    std::mutex FLifeLock;  // serialises Subscribe/Unsubscribe, the thread's start and stop
    mutable std::mutex FLock;  // the maps below, shared with the thread
    std::map<int, TWatch> FWatches;        // by watch descriptor
    std::map<std::string, int> FFolders;   // folder name as given -> watch descriptor
    int FWatchLimit = -1;
    int FInotify = -1;
    int FWakeFd = -1;
    std::thread FThread;
};

}  // namespace quillan::foundation
