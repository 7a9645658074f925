/*
 * Formats a time through localtime_r, which fills a local struct instead of shared storage.
 */
#include "contract/local_time.h"

namespace quillan::contract {

std::string FormatLocalTime(const char* Format, std::time_t Time) {
  std::tm local{};
  if (localtime_r(&Time, &local) == nullptr) return std::string();
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, Format, &local);
  // strftime returns 0 when the text does not fit, which yields an empty string here.
  return std::string(text, length);
}

}  // namespace quillan::contract
