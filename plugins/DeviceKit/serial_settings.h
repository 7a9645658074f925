#pragma once

// The serial settings of the device sources as they are stored: ordinals of the serial
// component's lists, with their texts, and the mapping to the serial port layer.

#include <cstdint>
#include <string>

#include "contract/xml_interfaces.h"
#include "platform/export.h"
#include "platform/serial_port.h"

namespace quillan::plugins::device {

struct TSerialSettings {
  std::int32_t Port = 1;         // COM port number
  std::int32_t BaudRate = 7;     // 0 custom, 1 "110" ... 7 "9600" ... 15 "256000"
  std::int32_t DataBits = 3;     // 0..3 = 5..8
  std::int32_t Parity = 0;       // none, odd, even, mark, space
  std::int32_t StopBits = 0;     // 1, 1.5, 2
  std::int32_t FlowControl = 2;  // hardware, software, none, custom
};

// The element names a plug-in stores them under.
struct TSerialKeys {
  const char* Port = "COMPort";
  const char* BaudRate = "BaudRate";
  const char* DataBits = "DataBits";
  const char* Parity = "Parity";
  const char* StopBits = "StopBits";
  const char* FlowControl = "FlowControl";
};

inline constexpr int kBaudRateCount = 16;
// The texts of the lists ("" for an ordinal outside them; the custom rate is " ").
QUILLAN_API std::string BaudRateText(std::int32_t Ordinal);
QUILLAN_API std::uint32_t BaudRateValue(std::int32_t Ordinal);  // 0 for custom or unknown
QUILLAN_API std::string DataBitsText(std::int32_t Ordinal);
QUILLAN_API std::string ParityText(std::int32_t Ordinal);
QUILLAN_API std::string StopBitsText(std::int32_t Ordinal);
QUILLAN_API std::string FlowControlText(std::int32_t Ordinal);

// "COM1, 9600, 8-None-1, None".
QUILLAN_API std::string SerialDescription(const TSerialSettings& Settings);

// The port layer's settings; false with Error for what cannot be opened (a custom or
// unknown rate, an ordinal outside its list).
QUILLAN_API bool ToSerialConfig(const TSerialSettings& Settings, platform::TSerialConfig& Config, std::string& Error);

// Reads the keys present under the cursor element (missing keys keep Settings' values);
// writes all of them in the order of TSerialKeys.
QUILLAN_API void ReadSerialSettings(contract::IXML* xml, TSerialSettings& Settings, const TSerialKeys& Keys = {});
QUILLAN_API void WriteSerialSettings(contract::IXML* xml, const TSerialSettings& Settings, const TSerialKeys& Keys = {});

// The transport as the sources with a serial, TCP or UDP mode store it in lower case
// (captions, the statistics stream, RTD, the race timers): "port", "mode", "baudrate",
// "databits", "parity", "stopbits", "flowctrl" and "tcpport". Reading takes the keys
// present; missing ones keep the values passed in.
QUILLAN_API void WriteComModeTransport(contract::IXML* xml, std::int32_t Mode, const TSerialSettings& Serial,
                                       std::int32_t NetPort);
QUILLAN_API void ReadComModeTransport(contract::IXML* xml, std::int32_t& Mode, TSerialSettings& Serial,
                                      std::int32_t& NetPort);

}  // namespace quillan::plugins::device
