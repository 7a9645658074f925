#include "plugins/DeviceKit/window_poster.h"

#include "contract/quillan_interfaces.h"

namespace quillan::plugins::device {

platform::TWindowThread& HostWindowThread() {
  auto* host = static_cast<platform::TWindowThread*>(contract::ApplicationHandle());
  return host != nullptr ? *host : platform::MainWindowThread();
}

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
    if (token->Alive) Fn();
  });
}

void TWindowPoster::SetTimer(int IntervalMs, std::function<void()> Fn) {
  std::lock_guard lock(FToken->Lock);
  if (!FToken->Alive) return;
  FTimers.push_back(FThread->SetTimer(IntervalMs, [token = FToken, Fn = std::move(Fn)] {
    std::lock_guard guard(token->Lock);
    if (token->Alive) Fn();
  }));
}

void TWindowPoster::Invalidate() {
  std::lock_guard lock(FToken->Lock);
  FToken->Alive = false;
  for (const auto id : FTimers) FThread->KillTimer(id);
  FTimers.clear();
}

}  // namespace quillan::plugins::device
