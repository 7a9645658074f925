#pragma once

// A host's window thread for tests: the loop on a thread of its own, adopted as the
// application handle while the object lives.

#include <future>
#include <thread>

#include "contract/quillan_interfaces.h"
#include "platform/window_thread.h"

namespace quillan::plugins::device::testing {

struct TWindowLoop {
  platform::TWindowThread Window;
  std::thread Loop;
  std::thread::id Id;
  TWindowLoop() {
    std::promise<std::thread::id> started;
    Loop = std::thread([&] {
      Window.Post([&] { started.set_value(std::this_thread::get_id()); });
      Window.Run();
    });
    Id = started.get_future().get();
    contract::AdoptApplicationHandle(&Window);
  }
  ~TWindowLoop() {
    contract::AdoptApplicationHandle(nullptr);
    Window.Quit();
    Loop.join();
  }
};

}  // namespace quillan::plugins::device::testing
