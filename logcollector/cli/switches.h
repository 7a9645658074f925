#pragma once

// The console collector's switches: "-" or "/" first, the name in any letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::logcollector::cli {

class QUILLAN_API TSwitches {
 public:
  // The program's arguments without the program itself.
  explicit TSwitches(std::vector<std::string> Args) : FArgs(std::move(Args)) {}

  // A plain switch: an argument that is exactly the name after its first character.
  bool Has(std::string_view Name) const;
  // A switch with a value, when given: the first argument whose characters after the first
  // begin with the name. What follows the name (after an optional ":") is the value; when
  // nothing follows, the next argument is, unless there is none or it is a switch itself
  // (then the value is empty).
  std::optional<std::string> Value(std::string_view Name) const;

 private:
  std::vector<std::string> FArgs;
};

// "station;desc;contact;email;phone;time;comments": the first six parts are cut at ";",
// the comments are the rest (";" included); missing parts are empty.
struct QUILLAN_API TFullInfo {
  std::string Station, Desc, Contact, Email, Phone, Time, Comments;
};
QUILLAN_API TFullInfo SplitFullInfo(std::string_view Value);

// "/useproxy" values: empty turns the proxy off; "host" uses port 21; "host:port" needs a
// port number from 0 to 65535 (nothing otherwise).
struct QUILLAN_API TProxySwitch {
  bool Use = false;
  std::string Host;
  int Port = 21;
};
QUILLAN_API std::optional<TProxySwitch> ParseProxySwitch(std::string_view Value);

}  // namespace quillan::logcollector::cli
