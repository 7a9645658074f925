#pragma once

// What the device sources' test fixtures share: settings loaded through the host's IXML,
// cell requests, counting log lines, and a source under a fake clock held the host's way.

#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "contract/xml_i.h"
#include "foundation/xml_document.h"
#include "platform/tick_clock.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_fixture.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::device::testing {

using TElements = std::vector<std::pair<std::string, std::string>>;

// Settings through the host's IXML, as LoadFromXML gets them.
template <class TSource>
void LoadElements(TSource& Source, const TElements& Elements) {
  plugins::testing::TSettingsSpec settings;
  settings.Elements = Elements;
  plugins::testing::LoadSettings(Source, settings);
}

// The value a request with Attributes gets; "<none>" when it finds none.
template <class TSource>
std::string GetCell(TSource& Source, const TElements& Attributes, bool* Found = nullptr) {
  std::string value;
  contract::testing::TRequestShape shape;
  shape.Attributes = Attributes;
  const bool found = plugins::testing::Request(Source, shape, value);
  if (Found != nullptr) *Found = found;
  return found ? value : "<none>";
}

// Log lines that contain Text (of the kind IsError only, when given).
inline std::size_t CountLines(plugins::testing::TRecordingWrapper& Wrapper, std::string_view Text) {
  std::size_t n = 0;
  for (const auto& line : Wrapper.Log())
    if (line.Text.find(Text) != std::string::npos) ++n;
  return n;
}
inline std::size_t CountLines(plugins::testing::TRecordingWrapper& Wrapper, std::string_view Text, bool IsError) {
  std::size_t n = 0;
  for (const auto& line : Wrapper.Log())
    if (line.IsError == IsError && line.Text.find(Text) != std::string::npos) ++n;
  return n;
}

// Reads until Read() returns Expected, every 10 ms for five seconds at the most.
template <class TRead>
bool WaitForRead(TRead&& Read, const std::string& Expected) {
  for (int i = 0; i < 500; ++i) {
    if (Read() == Expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Hands Stream to Receive whole (Cut 0), byte by byte (Cut 1) or in pieces of 1 to MaxPiece
// bytes drawn from Random (Cut 2).
template <class TReceive>
void FeedInPieces(std::string_view Stream, int Cut, std::mt19937& Random, std::size_t MaxPiece, TReceive&& Receive) {
  std::size_t at = 0;
  while (at < Stream.size()) {
    const std::size_t n = Cut == 0 ? Stream.size() : Cut == 1 ? 1 : 1 + Random() % MaxPiece;
    Receive(Stream.substr(at, n));
    at += n;
  }
}

struct TFakeClock {
  platform::TFakeTickClock Clock;
};

// A source made on a fake clock (which outlives it), linked to a recording wrapper; shut
// down and unlinked at the end.
template <class TSource>
struct TDeviceFixture : TFakeClock, plugins::testing::TSourceFixture<TSource> {
  TDeviceFixture() : plugins::testing::TSourceFixture<TSource>(Clock) {}

  void Load(const TElements& Elements) { LoadElements(*this->Source, Elements); }
  std::string Get(const TElements& Attributes, bool* Found = nullptr) { return GetCell(*this->Source, Attributes, Found); }
  std::size_t Lines(std::string_view Text) { return CountLines(this->Wrapper, Text); }
};

}  // namespace quillan::plugins::device::testing
