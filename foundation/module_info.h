#pragma once

#include <string>

#include "platform/export.h"

// Where modules (the program and shared libraries) and the shared data live. Folder texts
// end with "/"; failures give an empty text.
namespace quillan::foundation {

// Module is a dlopen handle; nullptr stands for the program.
QUILLAN_API std::string GetModuleName(void* Module);
QUILLAN_API std::string GetModulePath(void* Module);
QUILLAN_API std::string GetModuleFolderName(void* Module);

// The module that holds the calling code: a plug-in answers with its own file.
QUILLAN_API std::string GetThisModuleName();
QUILLAN_API std::string GetThisModulePath();
QUILLAN_API std::string GetThisModuleFolderName();

// The common application-data folder followed by "Kalvoro/Vorpane/".
QUILLAN_API std::string GetCommonAppDataFolder();

QUILLAN_API std::string GetComputerDNSName();

}  // namespace quillan::foundation
