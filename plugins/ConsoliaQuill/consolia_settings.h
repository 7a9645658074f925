#pragma once

// The settings of a Consolia source, as stored and as the setup dialog edits them.

#include <cstdint>
#include <string>

namespace quillan::plugins::consolia {

struct TConsoliaSettings {
  std::int32_t TCPPort = 2222;
  std::string Hostname;
  bool Logging = false;
  bool DataAsTree = false;
  bool IncludeParams = false;
  bool WrapIndices = false;
};

}  // namespace quillan::plugins::consolia
