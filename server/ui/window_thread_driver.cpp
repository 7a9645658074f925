#include "server/ui/window_thread_driver.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quillan::server::ui {

// Wakes the loop from any thread. Shared with the window thread's wake-up, so a late wake
// after the driver has gone writes to a live descriptor nobody reads.
struct TWindowThreadDriver::TEventFd {
  int Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~TEventFd() {
    if (Fd >= 0) close(Fd);
  }
  void Signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(Fd, &one, sizeof one);
  }
  void Drain() const {
    std::uint64_t value = 0;
    while (read(Fd, &value, sizeof value) > 0) {
    }
  }
};

TWindowThreadDriver::TWindowThreadDriver(platform::TWindowThread& Window)
    : FWindow(Window), FWake(std::make_shared<TEventFd>()), FNotifier(FWake->Fd, QSocketNotifier::Read) {
  FTimer.setSingleShot(true);
  // A coarse timer may fire a little early, and the due timer would wait for the next round.
  FTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FNotifier, &QSocketNotifier::activated, [this] {
    FWake->Drain();
    Pump();
  });
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Pump(); });
  FWindow.Attach([wake = FWake] { wake->Signal(); });
  // Whatever was queued before the loop took over runs once it starts.
  FWake->Signal();
}

TWindowThreadDriver::~TWindowThreadDriver() { FWindow.Attach(nullptr); }

void TWindowThreadDriver::Pump() {
  FWindow.ProcessPending();
  if (FWindow.Quitting()) {
    FTimer.stop();
    QCoreApplication::exit(FWindow.ExitCode());
    return;
  }
  const auto due = FWindow.NextTimerDue();
  if (!due) {
    FTimer.stop();
    return;
  }
  using std::chrono::milliseconds;
  const auto wait = std::chrono::ceil<milliseconds>(*due - std::chrono::steady_clock::now()).count();
  FTimer.start(static_cast<int>(std::clamp<milliseconds::rep>(wait, 0, 24 * 3600 * 1000)));
}

}  // namespace quillan::server::ui
