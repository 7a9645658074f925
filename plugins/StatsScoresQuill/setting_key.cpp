/*
 * Converts a setting between UTF-8 and AES hex text; empty input returns before the cipher is
 * reached, and reading a value back takes the KeyText it was stored with.
 */
#include "plugins/StatsScoresQuill/setting_key.h"

#include "foundation/aes_text.h"
#include "platform/code_page.h"

namespace quillan::plugins::stats {

std::string EncryptSetting(std::string_view Text, std::string_view KeyText) {
  if (Text.empty()) return {};
  return foundation::AESEncryptToHex(platform::Utf8ToAnsi(Text), KeyText, true, false);
}

std::string DecryptSetting(std::string_view Stored, std::string_view KeyText) {
  if (Stored.empty()) return {};
  return platform::AnsiToUtf8(foundation::AESDecryptFromHex(Stored, KeyText, true));
}

}  // namespace quillan::plugins::stats
