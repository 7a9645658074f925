#pragma once

// A repeat timer the test fires by hand, so repeats and delays run without waiting.

#include <vector>

#include "controls/control_types.h"

namespace quillan::controls::testing {

class ManualTimer final : public TRepeatTimer {
 public:
  ManualTimer() { All().push_back(this); }
  ~ManualTimer() override { std::erase(All(), this); }
  void Start(int ms) override {
    FInterval = ms;
    FActive = true;
    ++Starts;
  }
  void Stop() override { FActive = false; }
  void SetInterval(int ms) override { FInterval = ms; }
  int Interval() const override { return FInterval; }
  bool Active() const override { return FActive; }
  // One tick, when running.
  void Fire() {
    if (FActive && OnTimer) OnTimer();
  }
  int Starts = 0;

  static std::vector<ManualTimer*>& All() {
    static std::vector<ManualTimer*> all;
    return all;
  }
  static void Install() {
    SetRepeatTimerFactory([] { return std::make_unique<ManualTimer>(); });
  }

 private:
  int FInterval = 0;
  bool FActive = false;
};

}  // namespace quillan::controls::testing
