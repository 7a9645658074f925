/*
 * Gives source types the key text for their secrets, with a registry value taking precedence over
 * the built-in key, and the folder for their files.
 */
#include "contract/source_storage.h"

#include "foundation/data_folder.h"
#include "foundation/scrambler.h"

namespace quillan::contract {

std::string SecretKeyText(platform::TRootKey Root, std::string_view Key, std::string_view ValueName,
                          std::string_view ScrambledDefault) {
  // "Software\A" and "\Software\A" name the same key here, since a missing leading backslash is
  // added.
  const std::string path = Key.starts_with('\\') ? std::string(Key) : "\\" + std::string(Key);
  std::string text = platform::TRegistry::ReadStringAt(Root, path, ValueName);
  return text.empty() ? foundation::XORCryptString(ScrambledDefault) : text;
}

std::string SourceDataFolder(std::string_view Name) {
  std::string folder = foundation::GetServerDataFolder();
  if (!Name.empty()) folder += std::string(Name) + "/";
  return folder;
}

}  // namespace quillan::contract
