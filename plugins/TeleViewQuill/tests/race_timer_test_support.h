#pragma once

// Frames as the TeleView and TeleTimer devices send them, and a race-timer source under a
// fake clock, with a window thread of the test's own adopted as the host's and a
// recording host wrapper.

#include <sys/socket.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tick_clock.h"
#include "platform/window_thread.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/source_fixture.h"
#include "plugins/TeleViewQuill/race_timer_source.h"

namespace quillan::plugins::racetimer::testing {

using TEntries = std::vector<std::pair<std::string, std::string>>;

inline std::string Pad(const std::string& Text, std::size_t Width) {
  std::string r = Text.substr(0, Width);
  r.resize(Width, ' ');
  return r;
}

// Type, count and the entries: legends padded to six, times to six ('!') or seven ('"').
inline std::string Message(const TEntries& Entries, char Type = '!') {
  const std::size_t width = Type == '!' ? 6 : 7;
  std::string r(1, Type);
  r += static_cast<char>('0' + Entries.size());
  for (const auto& e : Entries) r += Pad(e.first, 6);
  for (const auto& e : Entries) r += Pad(e.second, width);
  return r;
}

// TeleView: SOH, L (the whole frame's length), the message.
inline std::string TeleviewFrame(const std::string& Message) {
  return std::string("\x01") + static_cast<char>(Message.size() + 2) + Message;
}

inline std::uint8_t RunningSum(const std::string& Bytes) {
  unsigned sum = 0;
  for (const char c : Bytes) sum = (sum + static_cast<std::uint8_t>(c)) & 0x7F;
  return static_cast<std::uint8_t>(sum);
}

// TeleTimer: SOH, L, the message, the check byte, EOT at L; when the sum is 4 the EOT
// stands in the check byte's place.
inline std::string TeletimerFrame(const std::string& Message) {
  std::string r = std::string("\x01") + static_cast<char>(Message.size() + 3) + Message;
  const std::uint8_t sum = RunningSum(r);
  if (sum == 4) return r + "\x04";
  return r + static_cast<char>(sum) + "\x04";
}

template <class TSource>
struct TTimerFixture {
  platform::TFakeTickClock Clock;
  platform::TWindowThread Window;
  std::thread Loop{[this] { Window.Run(); }};
  plugins::testing::TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TSource> Source;

  TTimerFixture() {
    contract::AdoptApplicationHandle(&Window);
    Source = contract::TInterfacePtr<TSource>(new TSource(Clock));
    Source->Init(&Wrapper);
  }
  ~TTimerFixture() {
    Source->UnlinkWrapper();
    Source = nullptr;
    contract::AdoptApplicationHandle(nullptr);
    Window.Quit();
    Loop.join();
  }

  void Net(TComMode Mode, std::uint16_t Port) {
    TRaceTimerSettings s;
    s.Mode = Mode;
    s.NetPort = Port;
    Source->ApplySettings(s);
  }
  void Flush() { Window.Send([] {}); }

  void Load(const device::testing::TElements& Elements) { device::testing::LoadElements(*Source, Elements); }
  std::string Get(const device::testing::TElements& Attributes) { return device::testing::GetCell(*Source, Attributes); }
  std::string Time(const std::string& Legend) { return Get({{"c", "Time"}, {"r", Legend}}); }
  std::vector<std::string> Times() {
    std::vector<std::string> r;
    for (int i = 1; i <= static_cast<int>(Source->Legends().size()); ++i) r.push_back(Source->TimeOf(i));
    return r;
  }
  std::size_t Lines(std::string_view Text, bool IsError = true) { return device::testing::CountLines(Wrapper, Text, IsError); }
};

}  // namespace quillan::plugins::racetimer::testing
