// The transport and description of the sources with a stored mode (0 serial port, 1 TCP
// server, 2 UDP): a mode outside them is the serial port in both.
#include <gtest/gtest.h>

#include "plugins/DeviceKit/open_report.h"

namespace quillan::plugins::device {
namespace {

TEST(ComMode, TransportAndDescriptionAgreeOnEveryMode) {
  const TSerialSettings serial;
  const std::string com = SerialDescription(serial);
  const struct {
    std::int32_t Mode;
    TTransportKind Kind;
    const char* Connected;
    const char* NotConnected;
  } cases[] = {
      {0, TTransportKind::tkSerial, nullptr, "Not Connected, please check settings"},
      {1, TTransportKind::tkTCPServer, "TCP Port 7795", "Not Connected, error connecting to port 7795"},
      {2, TTransportKind::tkUDP, "UDP Port 7795", "Not Connected, error connecting to port 7795"},
      {3, TTransportKind::tkSerial, nullptr, "Not Connected, please check settings"},
      {-1, TTransportKind::tkSerial, nullptr, "Not Connected, please check settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    EXPECT_EQ(ComModeKind(c.Mode), c.Kind);
    EXPECT_EQ(ComModeDescription(c.Mode, true, 7795, serial), c.Connected != nullptr ? c.Connected : com);
    EXPECT_EQ(ComModeDescription(c.Mode, false, 7795, serial), c.NotConnected);
  }
}

}  // namespace
}  // namespace quillan::plugins::device
