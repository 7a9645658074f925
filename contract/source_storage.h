#pragma once

// Where sources keep what outlives them: the key text of the secrets a source type stores
// in its settings, and the folders of its files.

#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/registry.h"

namespace quillan::contract {

// The key text of a source type's stored secrets: the registry's text value ValueName
// under Root\Key (a site's own key), else the built-in one, which the library keeps
// scrambled (foundation's byte scrambler) so it does not stand in the file as it is.
QUILLAN_API std::string SecretKeyText(platform::TRootKey Root, std::string_view Key, std::string_view ValueName,
                                      std::string_view ScrambledDefault);

// The server's data folder (the installed tree is read-only), followed by Name and "/"
// when Name is given: where a source type keeps its files unless its settings say
// otherwise. Ends with "/".
QUILLAN_API std::string SourceDataFolder(std::string_view Name = {});

}  // namespace quillan::contract
