// WebSocket URLs from settings as the client reads them, and the same text as log lines
// show it (redacted) and as received text is logged (escaped).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "contract/log_text.h"
#include "platform/url_redaction.h"
#include "contract/websocket_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  for (bool tls : {false, true}) {
    quillan::contract::TWebSocketURL url;
    std::string error;
    if (quillan::contract::ParseWebSocketURL(text, tls, url, error)) {
      if (url.Host.empty() || url.Port == 0 || url.Target.empty() || url.Target.front() != '/') std::abort();
      if (url.Secure != tls && text.substr(0, 3) == "ws:") std::abort();
    } else if (error.empty()) {
      std::abort();
    }
  }
  using quillan::platform::RedactURL;
  using quillan::platform::TQueryRedaction;
  // Redacting twice changes nothing more.
  for (TQueryRedaction query : {TQueryRedaction::qrSecretNames, TQueryRedaction::qrEveryValue}) {
    const std::string redacted = RedactURL(text, {}, query);
    if (RedactURL(redacted, {}, query) != redacted) std::abort();
  }
  const std::string escaped = quillan::contract::EscapeControlCharacters(text);
  for (char c : escaped)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  return 0;
}
