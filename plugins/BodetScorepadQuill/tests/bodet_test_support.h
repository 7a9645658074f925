#pragma once

// Frames as a Bodet Scorepad console sends them, and a source whose messages are
// dispatched on a window thread of the test's own, with a recording host wrapper.

#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contract/xml_i.h"
#include "platform/window_thread.h"
#include "plugins/BodetScorepadQuill/bodet_source.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/source_fixture.h"

namespace quillan::plugins::bodet::testing {

// The check byte: the byte before STX plus every byte after STX up to ETX, low seven bits,
// 0x20 added below 0x20.
inline char CheckByte(char Before, const std::string& AfterStxToEtx) {
  unsigned sum = static_cast<unsigned char>(Before);
  for (const char c : AfterStxToEtx) sum += static_cast<unsigned char>(c);
  unsigned check = sum & 0x7F;
  if (check < 0x20) check += 0x20;
  return static_cast<char>(check);
}

// SOH, Before, STX, Skipped, Text, ETX, check: the bytes on the wire.
inline std::string Frame(const std::string& Text, char Before = '0', char Skipped = '0') {
  const std::string after = std::string(1, Skipped) + Text + "\x03";
  return std::string("\x01") + Before + "\x02" + after + CheckByte(Before, after);
}

struct TBodetFixture {
  platform::TWindowThread Window;
  std::thread Loop{[this] { Window.Run(); }};
  plugins::testing::TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TBodetScorepadSource> Source{new TBodetScorepadSource(&Window)};

  TBodetFixture() { Source->Init(&Wrapper); }
  ~TBodetFixture() {
    Source->UnlinkWrapper();
    Source = nullptr;
    Window.Quit();
    Loop.join();
  }

  // A TCP server on a free loopback port: connected, so messages are dispatched.
  void Select(std::int32_t Game, bool Trim = true, bool Checksum = false, std::int32_t LogMode = 0) {
    TBodetSettings s;
    s.GameFeed = Game;
    s.TrimText = Trim;
    s.ChecksumEnabled = Checksum;
    s.LogMode = LogMode;
    s.ConnectionType = ctTCPServer;
    s.TCPPort = device::testing::FreePort(SOCK_STREAM);
    Source->ApplySettings(s);
  }

  // Every message posted so far has been dispatched on return.
  void Flush() { Window.Send([] {}); }
  void Feed(const std::string& Bytes) {
    Source->ReceiveForTest(Bytes);
    Flush();
  }

  void Load(const device::testing::TElements& Elements) { device::testing::LoadElements(*Source, Elements); }
  std::string Get(const device::testing::TElements& Attributes) { return device::testing::GetCell(*Source, Attributes); }
  // The value of the row named Name, untrimmed.
  std::string Row(const std::string& Name) {
    for (int row = 1; row <= Source->RowCount(); ++row)
      if (Get({{"c", "Description"}, {"r", std::to_string(row)}}) == Name) return Source->RowValue(row);
    return "<no row " + Name + ">";
  }

  std::size_t Lines(std::string_view Text, bool IsError = true) { return device::testing::CountLines(Wrapper, Text, IsError); }
};

}  // namespace quillan::plugins::bodet::testing
