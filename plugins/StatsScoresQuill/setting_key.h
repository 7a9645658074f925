#pragma once

// Passwords kept in a source's settings: AES text under a key text that is a setting of
// the current user's registry, whose default is a text built into the library (stored
// scrambled, so it does not stand in the file as it is).

#include <string>
#include <string_view>

namespace quillan::plugins::stats {

// The key text: the registry value ValueName of "SOFTWARE\Kalvoro\Quillan" (HKCU), else
// the unscrambled ScrambledDefault.
std::string SettingKeyText(std::string_view ValueName, std::string_view ScrambledDefault);

// Text (UTF-8) as stored: AES hex text of its ANSI bytes; empty stays empty.
std::string EncryptSetting(std::string_view Text, std::string_view KeyText);
// The stored form back to UTF-8; empty for empty or malformed text.
std::string DecryptSetting(std::string_view Stored, std::string_view KeyText);

}  // namespace quillan::plugins::stats
