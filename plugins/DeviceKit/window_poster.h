#pragma once

// The hidden window of a device source: closures posted to the host's window thread (the
// application handle the plug-in adopted) behind a token the source invalidates before it
// goes. After Invalidate no closure of this poster starts, and one running on another
// thread has finished. Invalidate outside any lock a posted closure takes.

#include <functional>
#include <memory>
#include <mutex>

#include "platform/export.h"
#include "platform/window_thread.h"

namespace quillan::plugins::device {

// The window-message number of received data, kept for the log and tools.
inline constexpr int WM_DATARECEIVED = 1813;

class QUILLAN_API TWindowPoster {
 public:
  // The host's window thread (ApplicationHandle), else the process's.
  TWindowPoster();
  explicit TWindowPoster(platform::TWindowThread& Thread);
  ~TWindowPoster();
  TWindowPoster(const TWindowPoster&) = delete;
  TWindowPoster& operator=(const TWindowPoster&) = delete;

  // False when the poster was invalidated or the window thread has quit.
  bool Post(std::function<void()> Fn);
  void Invalidate();

 private:
  struct TToken {
    std::recursive_mutex Lock;
    bool Alive = true;
  };
  platform::TWindowThread* FThread;
  std::shared_ptr<TToken> FToken = std::make_shared<TToken>();
};

// A window timer of a device source: Fn every IntervalMs on the host's window thread until
// Stop, which waits for a call running on another thread. Stop outside any lock Fn takes.
class QUILLAN_API TWindowTimer {
 public:
  TWindowTimer();
  explicit TWindowTimer(platform::TWindowThread& Thread);
  ~TWindowTimer();
  TWindowTimer(const TWindowTimer&) = delete;
  TWindowTimer& operator=(const TWindowTimer&) = delete;

  // Stops a running timer, then starts one.
  void Start(int IntervalMs, std::function<void()> Fn);
  void Stop();
  bool Running() const;

 private:
  struct TToken {
    std::recursive_mutex Lock;
    bool Alive = true;
  };
  platform::TWindowThread* FThread;
  mutable std::mutex FLock;  // FToken and FId
  std::shared_ptr<TToken> FToken;
  platform::TWindowThread::TTimerId FId = 0;
};

}  // namespace quillan::plugins::device
