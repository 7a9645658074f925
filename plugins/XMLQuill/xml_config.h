#pragma once

// Settings of one XML file source and their stored form.

#include <cstdint>
#include <string>

#include "contract/name_value_pairs.h"
#include "contract/ui/setup_settings.h"
#include "contract/xml_interfaces.h"
#include "plugins/FileSourceKit/file_reading.h"

namespace quillan::plugins::xml {

enum TXMLEncoding : std::uint8_t {
  encodeAuto = 0,
  encodeUTF8 = 1,
  encodeUTF16BE = 2,
  encodeUTF16LE = 3,
  encodeISO8859 = 4,
  encodeUCS2 = 5,
  encodeASCII = 6,
};

struct TQNConfig {
  std::string XMLFileName;
  std::string XSLTFileName;
  std::uint8_t Encoding = encodeAuto;
  bool Polled = false;
  std::int32_t PollingTime = 0;
  bool WrapIndices = false;
  contract::TXMLTablePresets TablePresets;
  bool UseTables = false;
  bool Logging = false;
  bool ClearData = false;  // not stored
  bool IgnoreEmpty = true;
  bool TableNameChanged = false;  // not stored

  void Assign(const TQNConfig& Other) { *this = Other; }
};

// How a file is read for an encoding setting; values outside the list read as UTF-8.
filesource::TFileEncoding FileEncodingOf(std::uint8_t Encoding);

// The children of the settings element, written at the cursor.
void SaveConfig(const TQNConfig& Config, contract::IXML* xml);
// Read from the children of the cursor element; missing elements take their defaults
// (a missing "encoding" means automatic detection).
void LoadConfig(TQNConfig& Config, contract::IXML* xml);

contract::ui::TSetupSettings ToSetup(const TQNConfig& Config);
void FromSetup(const contract::ui::TSetupSettings& Settings, TQNConfig& Config);

}  // namespace quillan::plugins::xml
