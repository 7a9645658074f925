// The key text of stored secrets and the data folders of the source types.
#include "contract/source_storage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "foundation/data_folder.h"
#include "foundation/scrambler.h"
#include "platform/registry.h"

namespace quillan::contract {
namespace {

// Two lookups are checked against known answers. SecretKeyText gets a registry root, key, value
// name and a scrambled default, and has to return the stored string when one lies at that place,
// otherwise the default in readable form. SourceDataFolder has to give the server's data folder
// itself, or a named folder inside it with a closing slash.
TEST(SourceStorage, SecretKeyTextIsASitesRegistryValueElseTheBuiltInOne) {
  char folder[] = "/tmp/quillan-secretkey-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Set before the first lookup: each case starts by expecting no stored value, so the
  // configuration folder has to be a fresh, empty one.
  setenv("XDG_CONFIG_HOME", folder, 1);
  const std::string scrambled = foundation::XORCryptString("built-in key text");
  using platform::TRootKey;
  struct Case {
    TRootKey Root;
    std::string Key, Value;
  } cases[] = {{TRootKey::HKEY_LOCAL_MACHINE, "Software\\Kalvoro\\SomeQuill", "CryptKey"},
               {TRootKey::HKEY_CURRENT_USER, "\\SOFTWARE\\Kalvoro\\Quillan", "SomeKey"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(SecretKeyText(c.Root, c.Key, c.Value, scrambled), "built-in key text");
    platform::TRegistry registry(c.Root);
    // OpenKey gets a leading backslash in both cases, while SecretKeyText gets the key as written,
    // so both spellings have to lead to the same key.
    ASSERT_TRUE(registry.OpenKey(c.Key.starts_with('\\') ? c.Key : "\\" + c.Key, true));
    ASSERT_TRUE(registry.WriteString(c.Value, "a site's own key"));
    EXPECT_EQ(SecretKeyText(c.Root, c.Key, c.Value, scrambled), "a site's own key");
    // Another hive or value name keeps the built-in text.
    const TRootKey other = c.Root == TRootKey::HKEY_LOCAL_MACHINE ? TRootKey::HKEY_CURRENT_USER : TRootKey::HKEY_LOCAL_MACHINE;
    EXPECT_EQ(SecretKeyText(other, c.Key, c.Value, scrambled), "built-in key text");
    EXPECT_EQ(SecretKeyText(c.Root, c.Key, "Other", scrambled), "built-in key text");
  }
  std::filesystem::remove_all(folder);
}

TEST(SourceStorage, DataFoldersLieInTheServersDataFolder) {
  const std::string server = foundation::GetServerDataFolder();
  ASSERT_TRUE(server.ends_with("/"));
  EXPECT_EQ(SourceDataFolder(), server);
  EXPECT_EQ(SourceDataFolder("STATS"), server + "STATS/");
  EXPECT_EQ(SourceDataFolder("NBA"), server + "NBA/");
}

}  // namespace
}  // namespace quillan::contract
