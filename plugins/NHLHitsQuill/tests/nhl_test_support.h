#pragma once

// Records as the statistics system sends them, and a source on a fake clock with its own
// window thread, a recording host wrapper and a temporary data folder.

#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contract/xml_i.h"
#include "foundation/xml_document.h"
#include "platform/tick_clock.h"
#include "platform/window_thread.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/NHLHitsQuill/nhl_source.h"

namespace quillan::plugins::nhl::testing {

// A record of Type with Count fields, the given ones set (the rest empty), joined by "|".
inline std::string Record(int Type, int Count, const std::map<int, std::string>& Set) {
  std::vector<std::string> f(static_cast<std::size_t>(Count));
  f[0] = std::to_string(Type);
  for (const auto& [i, v] : Set) f[static_cast<std::size_t>(i)] = v;
  std::string r;
  for (std::size_t i = 0; i < f.size(); ++i) r += (i ? "|" : "") + f[i];
  return r;
}
inline std::string Wire(const std::string& Message) { return "\x02" + Message + "\x03"; }

// Field indexes of the records the tests build.
inline std::string Player(const std::string& Jersey, const std::string& Side, const std::string& Period,
                          const std::string& Goals = "", const std::string& LastName = "") {
  return Record(1, 35, {{1, Period}, {2, Jersey}, {14, Goals}, {31, Side}, {32, LastName}});
}
inline std::string Goal(const std::string& Number, const std::string& Side, const std::string& Scorer = "") {
  return Record(5, 19, {{1, Number}, {2, Side}, {8, Scorer}});
}

// A window thread of the test's own, running on a thread.
struct TWindowLoop {
  platform::TWindowThread Thread;
  std::thread Runner{[this] { Thread.Run(); }};
  ~TWindowLoop() {
    Thread.Quit();
    Runner.join();
  }
  // Waits until everything posted so far has run.
  void Drain() { Thread.Send([] {}); }
};

struct TNHLFixture {
  platform::TFakeTickClock Clock;
  plugins::testing::TRecordingWrapper Wrapper;
  plugins::testing::TTempFolder Root;
  TWindowLoop Window;
  std::string DataRoot = Root.File("data") + "/";
  contract::TInterfacePtr<TNHLHITSSource> Source{new TNHLHITSSource(Clock, &Window.Thread, DataRoot)};

  TNHLFixture() { Source->Init(&Wrapper); }
  ~TNHLFixture() {
    Window.Drain();
    Source->UnlinkWrapper();
  }

  // Settings through the host's IXML; a UDP port of its own unless other settings say.
  void Load(std::vector<std::pair<std::string, std::string>> Elements = {}) {
    bool hasMode = false;
    for (const auto& [k, v] : Elements) hasMode = hasMode || k == "mode";
    if (!hasMode) {
      Elements.emplace_back("mode", "2");
      Elements.emplace_back("tcpport", std::to_string(device::testing::FreePort(SOCK_DGRAM)));
    }
    plugins::testing::TSettingsSpec settings;
    settings.Elements = Elements;
    plugins::testing::LoadSettings(*Source, settings);
  }

  // Bytes framed as a transport's chunk; waits until the messages were handled.
  void Feed(const std::string& Bytes) {
    Source->ReceiveForTest(Bytes);
    Window.Drain();
  }
  // Lets the save thread's pause pass once it is waiting (a waiter reads the clock every
  // slice).
  void PassSaveDelay() {
    const auto start = Clock.Reads();
    for (int i = 0; i < 1000 && Clock.Reads() < start + 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Clock.Advance(kSaveDelayMs);
  }
  bool Process(const std::string& Message) {
    bool result = false;
    Window.Thread.Send([&] { result = Source->ProcessMessage(Message); });
    return result;
  }

  std::string Get(const std::string& Table, const std::string& Column, const std::string& Row = "", bool* Found = nullptr) {
    std::string value;
    contract::testing::TRequestShape shape;
    shape.Attributes = {{"t", Table}, {"c", Column}, {"r", Row}};
    const bool found = plugins::testing::Request(*Source, shape, value);
    if (Found != nullptr) *Found = found;
    return found ? value : "<none>";
  }

  std::size_t Lines(std::string_view Text) {
    std::size_t n = 0;
    for (const auto& line : Wrapper.Log())
      if (line.Text.find(Text) != std::string::npos) ++n;
    return n;
  }
};

}  // namespace quillan::plugins::nhl::testing
