#pragma once

// A file's whole content as bytes ("" when it cannot be read), for the tests of files the
// server writes.

#include <fstream>
#include <sstream>
#include <string>

namespace quillan::server::testing {

inline std::string ReadFile(const std::string& Name) {
  std::ifstream file(Name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace quillan::server::testing
