/*
 * Scans the arguments once and picks out two values, with a later match overwriting an earlier
 * one.
 */
#include "logcollector/ui/start_arguments.h"

#include <strings.h>

namespace quillan::logcollector::ui {

namespace {

// Name begins at the argument's second character.
bool NameAt1(const std::string& Arg, const char* Name, std::size_t Length) {
  return Arg.size() >= 1 + Length && strncasecmp(Arg.c_str() + 1, Name, Length) == 0;
}

}  // namespace

TStartArguments ParseStartArguments(const std::vector<std::string>& Args) {
  TStartArguments result;
  for (const std::string& arg : Args) {
    // In "/station=AB" the name fills positions 1 to 8, so the value starts at 9.
    if (NameAt1(arg, "station=", 8)) result.Station = arg.substr(9);
    if (NameAt1(arg, "desc=", 5)) result.Desc = arg.substr(6);
  }
  return result;
}

}  // namespace quillan::logcollector::ui
