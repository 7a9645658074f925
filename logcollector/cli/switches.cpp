/*
 * Answers each switch query by a fresh scan of the argument list, and cuts up the two values that
 * hold several parts. Has wants the whole name, Value only a beginning, so a name asked of Value
 * must not be the beginning of another switch's name.
 */
#include "logcollector/cli/switches.h"

#include <strings.h>

#include <charconv>

namespace quillan::logcollector::cli {

namespace {

bool IsSwitch(std::string_view Arg) { return !Arg.empty() && (Arg.front() == '-' || Arg.front() == '/'); }

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && strncasecmp(Text.data(), Prefix.data(), Prefix.size()) == 0;
}

}  // namespace

bool TSwitches::Has(std::string_view Name) const {
  for (const std::string& arg : FArgs) {
    // substr(1) would throw on an empty argument, so a non-switch gets an empty rest.
    const std::string_view rest = std::string_view(arg).substr(IsSwitch(arg) ? 1 : arg.size());
    if (IsSwitch(arg) && rest.size() == Name.size() && StartsWithNoCase(rest, Name)) return true;
  }
  return false;
}

std::optional<std::string> TSwitches::Value(std::string_view Name) const {
  for (std::size_t i = 0; i < FArgs.size(); ++i) {
    const std::string_view arg = FArgs[i];
    if (!IsSwitch(arg) || !StartsWithNoCase(arg.substr(1), Name)) continue;
    // For "station", "/stationWXYZ" gives WXYZ; for "desc", "/desc=Gateway" keeps the "=", as only
    // a colon is dropped.
    std::string_view value = arg.substr(1 + Name.size());
    if (!value.empty()) {
      if (value.front() == ':') value.remove_prefix(1);
      return std::string(value);
    }
    if (i + 1 < FArgs.size() && !IsSwitch(FArgs[i + 1])) return FArgs[i + 1];
    return std::string();
  }
  return std::nullopt;
}

TFullInfo SplitFullInfo(std::string_view Value) {
  TFullInfo info;
  std::string* parts[] = {&info.Station, &info.Desc, &info.Contact, &info.Email, &info.Phone, &info.Time};
  for (std::string* part : parts) {
    // Without another ";" the part takes all that is left and Value becomes empty, so the later
    // parts are empty too.
    const std::size_t cut = Value.find(';');
    *part = std::string(Value.substr(0, cut));
    Value.remove_prefix(cut == std::string_view::npos ? Value.size() : cut + 1);
  }
  info.Comments = std::string(Value);
  return info;
}

std::optional<TProxySwitch> ParseProxySwitch(std::string_view Value) {
  TProxySwitch proxy;
  if (Value.empty()) return proxy;
  proxy.Use = true;
  const std::size_t colon = Value.find(':');
  proxy.Host = std::string(Value.substr(0, colon));
  if (colon == std::string_view::npos) return proxy;
  const std::string_view port = Value.substr(colon + 1);
  const char* end = port.data() + port.size();
  // from_chars stops at the first character that does not fit, so it must have reached the end:
  // "21x" is refused.
  const auto [at, error] = std::from_chars(port.data(), end, proxy.Port);
  if (port.empty() || error != std::errc() || at != end || proxy.Port < 0 || proxy.Port > 65535) return std::nullopt;
  return proxy;
}

}  // namespace quillan::logcollector::cli
