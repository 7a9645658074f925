#pragma once

// A person's keys on a private X display, through xdotool (the display's XTEST input), and the
// windows found by their captions. With no window manager the keyboard focus goes nowhere by
// itself: Focus a window first, then its keys reach it.
//
//   TSimulatedInput input(x.Display());
//   const std::string dialog = input.WaitForWindow("^Some Caption$");
//   input.Focus(dialog);
//   input.Keys({"Tab", "ctrl+a"});

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/quillan_server_harness.h"

namespace quillan::e2e {

class TSimulatedInput {
 public:
  explicit TSimulatedInput(std::string Display) : FDisplay(std::move(Display)) {}

  // Whether xdotool runs and reaches the display (the test skips without it).
  bool Available() const { return Run({"version"}); }

  // The ids of the mapped windows whose caption matches Pattern (an extended regular
  // expression, case ignored), or whose class instance does with ByClass.
  std::vector<std::string> Windows(const std::string& Pattern, bool ByClass = false) const {
    std::string output;
    Run({"search", "--onlyvisible", ByClass ? "--classname" : "--name", Pattern}, &output);
    std::vector<std::string> ids;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      const bool number = !line.empty() && std::all_of(line.begin(), line.end(), [](unsigned char c) {
        return std::isdigit(c) != 0;
      });
      if (number) ids.push_back(line);
    }
    return ids;
  }

  // The first window whose caption matches Pattern once one is there; "" after TimeoutMs.
  std::string WaitForWindow(const std::string& Pattern, int TimeoutMs = 10000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    do {
      const std::vector<std::string> found = Windows(Pattern);
      if (!found.empty()) return found.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return {};
  }

  std::string Caption(const std::string& Window) const {
    std::string output;
    Run({"getwindowname", Window}, &output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
  }

  // Gives Window the keyboard focus and returns once the display reports it there.
  bool Focus(const std::string& Window) const { return Run({"windowfocus", "--sync", Window}); }

  // Presses and releases each key (xdotool's names: "Return", "alt+f", "ctrl+a") in turn, to
  // the window with the focus.
  bool Keys(const std::vector<std::string>& Keys) const {
    std::vector<std::string> args = {"key"};
    args.insert(args.end(), Keys.begin(), Keys.end());
    return Run(args);
  }

  bool Type(const std::string& Text) const { return Run({"type", Text}); }

 private:
  bool Run(std::vector<std::string> Args, std::string* Output = nullptr) const {
    Args.insert(Args.begin(), "xdotool");
    return RunCommand(Args, {{"DISPLAY", FDisplay}}, Output) == 0;
  }

  std::string FDisplay;
};

}  // namespace quillan::e2e
