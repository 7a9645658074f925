#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/host_info.h"

namespace quillan::foundation {

// The version record of a module file. Every module this project builds carries one,
// written by the build (see version_info.cpp); other files have none.
struct QUILLAN_API TVERSION_INFO {
  bool IsValid = false;
  std::uint16_t Major = 0;
  std::uint16_t Minor = 0;
  std::uint16_t Release = 0;
  std::uint16_t Build = 0;
  bool PrivateBuild = false;
  std::string Copyrights;
  std::string ProductName;
  std::string VersionStr;  // Major "." Minor
};

// Clears Info, then fills it from the version record in FileName; False when the file
// cannot be read or has no record.
QUILLAN_API bool ReadVersionInfo(const std::string& FileName, TVERSION_INFO& Info);

// The version of the module that holds this code, read once.
QUILLAN_API const TVERSION_INFO& ModuleVersionInfo();
QUILLAN_API void LoadModuleVersionInfo();

// Major "." Minor " build " Build, followed by the beta suffix of Module (by default this
// module, whatever record is formatted).
QUILLAN_API std::string VersionToText(const TVERSION_INFO& Info);
QUILLAN_API std::string VersionToText(const TVERSION_INFO& Info, const TVERSION_INFO& Module);
// Prefix followed by VersionToText(ModuleVersionInfo()).
QUILLAN_API std::string GetVersionText(std::string_view Prefix);
// " beta" when the Release part of this module's version is 0, else empty.
QUILLAN_API std::string BetaSuffix();

// The operating system's version record.
QUILLAN_API const platform::TOSVersionInfo& OSVersionInfo();

}  // namespace quillan::foundation
