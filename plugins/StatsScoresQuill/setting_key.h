#pragma once

// Passwords kept in a source's settings: AES text under the source type's key text
// (contract::SecretKeyText).

#include <string>
#include <string_view>

namespace quillan::plugins::stats {

// Text (UTF-8) as stored: AES hex text of its ANSI bytes; empty stays empty.
std::string EncryptSetting(std::string_view Text, std::string_view KeyText);
// The stored form back to UTF-8; empty for empty or malformed text.
std::string DecryptSetting(std::string_view Stored, std::string_view KeyText);

}  // namespace quillan::plugins::stats
