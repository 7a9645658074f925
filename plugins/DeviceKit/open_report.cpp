/*
 * Opens a device input and reports the outcome through the wrapper link, and words transports and
 * connection states for display. Network transports are named by NetPort and serial ones by
 * Serial.Port. Com modes are numbers: 1 and 2 select the network transports, and any other value
 * means serial.
 */
#include "plugins/DeviceKit/open_report.h"

#include <string>

namespace quillan::plugins::device {

// How much is reported depends on the kind: a TCP server reports only a failure, through
// Link.Error; UDP and serial report both outcomes; any other kind reports nothing, and its error
// text is dropped.
bool OpenAndReport(TDeviceInput& Input, const TInputSettings& Settings, std::string_view Word, TWrapperLink& Link) {
  std::string error;
  const std::string port = std::to_string(Settings.NetPort);
  if (Settings.Kind == TTransportKind::tkTCPServer) {
    const bool ok = Input.Open(Settings, error);
    if (!ok) Link.Error("Failed opening TCP server port " + port + ": " + error);
    return ok;
  }
  if (Settings.Kind != TTransportKind::tkUDP && Settings.Kind != TTransportKind::tkSerial)
    return Input.Open(Settings, error);
  // UDP and serial report alike, each with its own words.
  const bool udp = Settings.Kind == TTransportKind::tkUDP;
  const std::string number = udp ? port : std::to_string(Settings.Serial.Port);
  const bool ok = Input.Open(Settings, error);
  if (!ok) {
    Link.Log(true, std::string(udp ? "Error in opening UDP port" : "Error in opening COM port") + " for " +
                       std::string(Word) + " connection, port: " + number);
    Link.Log(true, error);
  }
  // Set on success as well, and before the Log call, which reads it back. UDP port 5000 gives "UDP
  // Port 5000 was successfully opened"; a failure adds this as a third line after the two above.
  Link.SetLastError(ok ? (udp ? "UDP Port " : "RS232 Port ") + number + " was successfully opened"
                       : (udp ? "Failed opening UDP port " : "Failed opening RS232 port ") + number);
  Link.Log(!ok, Link.LastError());
  return ok;
}

std::string TransportText(const TInputSettings& Settings) {
  const std::string port = std::to_string(Settings.NetPort);
  switch (Settings.Kind) {
    case TTransportKind::tkUDP: return "UDP port " + port;
    case TTransportKind::tkTCPServer: return "TCP port " + port;
    case TTransportKind::tkTCPClient: return "TCP connections to " + Settings.Host + ":" + port;
    case TTransportKind::tkSerial: break;
  }
  // Reached by serial and by any kind the switch doesn't name; serial port 3 gives "COM3".
  return "COM" + std::to_string(Settings.Serial.Port);
}

// Unknown and negative modes fall to serial, and ComModeDescription must keep the same split.
TTransportKind ComModeKind(std::int32_t Mode) {
  return Mode == 1 ? TTransportKind::tkTCPServer : Mode == 2 ? TTransportKind::tkUDP : TTransportKind::tkSerial;
}

std::string ComModeDescription(std::int32_t Mode, bool Connected, std::int32_t NetPort, const TSerialSettings& Serial) {
  const std::string port = std::to_string(NetPort);
  if (Connected) {
    if (Mode == 2) return "UDP Port " + port;
    if (Mode == 1) return "TCP Port " + port;
    return SerialDescription(Serial);
  }
  // Any mode but the network ones opened the serial port (ComModeKind).
  if (Mode != 1 && Mode != 2) return "Not Connected, please check settings";
  return "Not Connected, error connecting to port " + port;
}

}  // namespace quillan::plugins::device
