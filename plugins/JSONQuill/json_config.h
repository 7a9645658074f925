#pragma once

// Settings of one JSON file source and their stored form.

#include <cstdint>
#include <string>

#include "contract/name_value_pairs.h"
#include "contract/ui/setup_settings.h"
#include "contract/xml_interfaces.h"
#include "plugins/FileSourceKit/file_reading.h"

namespace quillan::plugins::json {

enum TJSONEncoding : std::uint8_t {
  encodeAscii = 0,
  encodeUTF8 = 1,
  encodeUTF16BE = 2,
  encodeUTF16LE = 3,
  encodeISO8859 = 4,
  encodeUCS2 = 5,
  // Any value outside the list leaves the reading to detection; this one is stored for a
  // source whose settings never named an encoding.
  encodeAuto = 255,
};

struct TQNConfig {
  std::string FileName;
  bool Polled = false;
  std::int32_t PollingTime = 0;
  bool WrapIndices = false;
  contract::TJSONTablePresets TablePresets;
  std::uint8_t Encoding = encodeAscii;
  bool UseTables = false;
  bool Logging = false;
  bool ClearData = false;         // not stored
  bool TableNameChanged = false;  // not stored

  void Assign(const TQNConfig& Other) { *this = Other; }
};

filesource::TFileEncoding FileEncodingOf(std::uint8_t Encoding);

void SaveConfig(const TQNConfig& Config, contract::IXML* xml);
// Missing elements take their defaults; a missing "encoding" means detection.
void LoadConfig(TQNConfig& Config, contract::IXML* xml);

contract::ui::TSetupSettings ToSetup(const TQNConfig& Config);
void FromSetup(const contract::ui::TSetupSettings& Settings, TQNConfig& Config);

}  // namespace quillan::plugins::json
