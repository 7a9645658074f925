#pragma once

// Drives the window thread from the toolkit's loop on the calling (main) thread: closures
// posted or sent from other threads and the window thread's timers run there, in order, and
// the window thread's Quit ends the loop (QCoreApplication::exit with its exit code).

#include <QSocketNotifier>
#include <QTimer>

#include <memory>

#include "platform/export.h"
#include "platform/window_thread.h"

namespace quillan::server::ui {

class QUILLAN_API TWindowThreadDriver {
 public:
  // Needs a QCoreApplication; makes the calling thread the window thread.
  explicit TWindowThreadDriver(platform::TWindowThread& Window);
  // Later work is no longer announced to the loop.
  ~TWindowThreadDriver();
  TWindowThreadDriver(const TWindowThreadDriver&) = delete;
  TWindowThreadDriver& operator=(const TWindowThreadDriver&) = delete;

 private:
  struct TEventFd;
  void Pump();

  platform::TWindowThread& FWindow;
  std::shared_ptr<TEventFd> FWake;
  QSocketNotifier FNotifier;
  QTimer FTimer;
};

}  // namespace quillan::server::ui
