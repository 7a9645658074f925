#pragma once

// The settings of a Stats Perform API source and their stored form (one child element per
// key of the source's "settings" element). The secret and the password are stored as AES
// text of their UTF-8 bytes under the source's key, whose built-in value a registry
// setting may replace.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/name_value_pairs.h"
#include "contract/http_feed_source.h"
#include "contract/xml_interfaces.h"
#include "plugins/StatsPerformQuill/statsperform_global.h"

namespace quillan::plugins::statsperform {

struct TTablePreset {
  std::string Name;
  std::string Value;
  std::int32_t Interval = 10;  // seconds
  std::int64_t LastQueryTickCount = 0;  // ms on the source's tick clock; 0: never queued
};
using TTablePresets = std::vector<TTablePreset>;

struct TStatsPerformSettings : contract::THttpSourceSettings {
  std::string APIKey;
  std::string Secret;
  TStatsPerformEncoding Encoding = encodeAuto;
  TDataFormat DataFormat = ftAutomatic;
  TTablePresets TablePresets;
};

// Registry stand-in of the key: HKEY_LOCAL_MACHINE, this key, value "CryptKey" (text).
inline constexpr std::string_view kStatsPerformRegistryKey = "Software\\Kalvoro\\StatsPerformQuill";

// The registry's "CryptKey" when set, else the built-in key.
std::string StatsPerformCryptKey();

void SaveStatsPerformSettings(contract::IXML* xml, const TStatsPerformSettings& Settings, std::string_view CryptKey);
void LoadStatsPerformSettings(contract::IXML* xml, TStatsPerformSettings& Settings, std::string_view CryptKey);

std::string EncryptSecret(std::string_view Value, std::string_view CryptKey);
std::string DecryptSecret(std::string_view Stored, std::string_view CryptKey);

}  // namespace quillan::plugins::statsperform
