/*
 * Runs closures on a window thread, once or at intervals, until their owner ends them. Each
 * closure shares ownership of a token, so it can still check Alive after the poster or timer is
 * gone. Fn runs under the token's lock, which makes ending wait for a running call; being
 * recursive, that lock also lets Fn end its own poster or timer.
 */
#include "plugins/DeviceKit/window_poster.h"

#include <utility>

#include "contract/quillan_interfaces.h"

namespace quillan::plugins::device {

namespace {

platform::TWindowThread& HostWindowThread() {
  auto* host = static_cast<platform::TWindowThread*>(contract::ApplicationHandle());
  return host != nullptr ? *host : platform::MainWindowThread();
}

}  // namespace

TWindowPoster::TWindowPoster() : FThread(&HostWindowThread()) {}

TWindowPoster::TWindowPoster(platform::TWindowThread& Thread) : FThread(&Thread) {}

TWindowPoster::~TWindowPoster() { Invalidate(); }

bool TWindowPoster::Post(std::function<void()> Fn) {
  {
    std::lock_guard lock(FToken->Lock);
    if (!FToken->Alive) return false;
  }
  return FThread->Post([token = FToken, Fn = std::move(Fn)] {
    std::lock_guard lock(token->Lock);
    // Checked again because Invalidate may have run after Post let go of the lock, while the
    // closure was still queued.
    if (token->Alive) Fn();
  });
}

void TWindowPoster::Invalidate() {
  std::lock_guard lock(FToken->Lock);
  FToken->Alive = false;
}

TWindowTimer::TWindowTimer() : FThread(&HostWindowThread()) {}

TWindowTimer::TWindowTimer(platform::TWindowThread& Thread) : FThread(&Thread) {}

TWindowTimer::~TWindowTimer() { Stop(); }

void TWindowTimer::Start(int IntervalMs, std::function<void()> Fn) {
  Stop();
  auto token = std::make_shared<TToken>();
  const auto id = FThread->SetTimer(IntervalMs, [token, Fn = std::move(Fn)] {
    std::lock_guard lock(token->Lock);
    if (token->Alive) Fn();
  });
  std::lock_guard lock(FLock);
  FToken = std::move(token);
  FId = id;
}

void TWindowTimer::Stop() {
  std::shared_ptr<TToken> token;
  platform::TWindowThread::TTimerId id = 0;
  {
    // FLock covers only the hand-over. It is released before the wait below, so a running Fn can
    // still call Running or Stop.
    std::lock_guard lock(FLock);
    token = std::move(FToken);
    id = std::exchange(FId, 0);
  }
  // Nothing was started, or an earlier Stop already took the token.
  if (!token) return;
  FThread->KillTimer(id);
  std::lock_guard lock(token->Lock);  // a call under way on the window thread ends first
  token->Alive = false;
}

bool TWindowTimer::Running() const {
  std::lock_guard lock(FLock);
  return FToken != nullptr;
}

}  // namespace quillan::plugins::device
