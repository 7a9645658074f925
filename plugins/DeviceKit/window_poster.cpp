#include "plugins/DeviceKit/window_poster.h"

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
    if (token->Alive) Fn();
  });
}

void TWindowPoster::Invalidate() {
  std::lock_guard lock(FToken->Lock);
  FToken->Alive = false;
}

}  // namespace quillan::plugins::device
