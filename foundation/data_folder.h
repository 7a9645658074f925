#pragma once

// The server's data folder, shared by the server and the plug-ins that keep files of their
// own (the installed tree is read-only).

#include <string>

#include "platform/export.h"

namespace quillan::foundation {

// <common application data>/Kalvoro/Vorpane/[<product folder>/]<program folder>/, ending
// with "/".
QUILLAN_API std::string GetServerDataFolder();

}  // namespace quillan::foundation
