#pragma once

// What the stream client sends: the target of the stream query and the authentication
// text sent right after the connection opens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillan::plugins::nba {

// Percent-encodes every byte but the unreserved ones.
std::string PercentEncode(std::string_view Text);

// "/ws?gameId=...&format=json&fromMessageId=N&types=sc,bxa,of,gi,te,ev", the game id
// percent-encoded.
std::string StreamTarget(std::string_view GameID, std::int32_t LastMessageID);

// The four-line authentication text (comma after the key kept), the key JSON-escaped;
// nothing for a key holding CR or LF.
std::optional<std::string> AuthenticationMessage(std::string_view APIKey);

// Host cut at its first ":" after leading ":" are dropped.
std::string StreamHost(std::string_view Host);

}  // namespace quillan::plugins::nba
