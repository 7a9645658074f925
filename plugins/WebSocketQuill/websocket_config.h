#pragma once

// Settings of one WebSocket source and their stored form.

#include <cstdint>
#include <string>

#include "contract/xml_interfaces.h"

namespace quillan::plugins::websocket {

// Shown and stored; text frames are UTF-8 by the protocol and are never decoded by it.
enum TXMLEncoding : std::uint8_t {
  encodeAuto = 0,
  encodeUTF8 = 1,
  encodeUTF16BE = 2,
  encodeUTF16LE = 3,
  encodeISO8859 = 4,  // iso-8859-9
  encodeUCS2 = 5,
  encodeASCII = 6,
};

// Data formats.
inline constexpr std::int32_t dfSimpleText = 0;
inline constexpr std::int32_t dfXML = 1;
inline constexpr std::int32_t dfJSON = 2;

struct TQNConfig {
  std::string HostURL;
  bool ClearData = false;  // the dialog's "Clear Data" was pressed; not stored
  std::int32_t DataFormat = dfSimpleText;
  bool WrapIndices = false;
  bool EnableTLS = false;
  bool Logging = false;
  std::string XSLTFile;
  std::int32_t Encoding = encodeAuto;  // a TXMLEncoding; other stored values are kept

  void Assign(const TQNConfig& Other) { *this = Other; }
};

// The children of the settings element, written at the cursor in their fixed order.
void SaveConfig(const TQNConfig& Config, contract::IXML* xml);
// Read by name from the children of the cursor element; missing ones read "", False, 0.
void LoadConfig(TQNConfig& Config, contract::IXML* xml);

}  // namespace quillan::plugins::websocket
