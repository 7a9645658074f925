#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/host_info.h"
#include "platform/version_info.h"

#define QUILLAN_VERSION_STR2(x) #x
#define QUILLAN_VERSION_STR(x) QUILLAN_VERSION_STR2(x)

// Puts the build's version record into the module (program, library or plug-in) whose
// source file uses it, once per module, so that ReadVersionInfo can read that module's
// file. The foundation library carries one.
#define QUILLAN_DEFINE_VERSION_RECORD()                                                                     \
  extern "C" __attribute__((used, visibility("hidden"))) const char quillan_version_record[] =           \
      "QuillanVersionRecord/" QUILLAN_VERSION_STR(QUILLAN_VERSION_MAJOR) "." QUILLAN_VERSION_STR(           \
          QUILLAN_VERSION_MINOR) "." QUILLAN_VERSION_STR(QUILLAN_VERSION_PATCH) "." QUILLAN_VERSION_STR( \
          QUILLAN_VERSION_BUILD) "|0|Copyright (C) Kalvoro|Quillan"

namespace quillan::foundation {

// The version record of a module file (see QUILLAN_DEFINE_VERSION_RECORD); files without
// one have none.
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
