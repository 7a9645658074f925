#pragma once

// A private data folder that outlives one server process, so a test can prepare the
// configuration file, start the server, stop it and start it again on the same files.
//
//   TDataFolder data;
//   data.Write(data.ConfigFile(), "<voquillanserver>...</voquillanserver>");
//   { TServerProcess server(data.Options()); ... }

#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/quillan_server_harness.h"

namespace quillan::e2e {

class TDataFolder {
 public:
  TDataFolder() {
    char pattern[] = "/tmp/quillan-data-XXXXXX";
    if (const char* made = mkdtemp(pattern)) FRoot = made;
    // The server's data folder: $XDG_DATA_HOME/Kalvoro/Vorpane/<folder of the program>/.
    FData = FRoot + "/xdg/Kalvoro/Vorpane/" + std::filesystem::path(QUILLAN_BIN_DIR).filename().string() + "/";
    std::filesystem::create_directories(FData);
  }
  ~TDataFolder() {
    std::error_code ec;
    if (!FRoot.empty()) std::filesystem::remove_all(FRoot, ec);
  }
  TDataFolder(const TDataFolder&) = delete;
  TDataFolder& operator=(const TDataFolder&) = delete;

  const std::string& Root() const { return FRoot; }
  const std::string& Data() const { return FData; }
  std::string ConfigFile() const { return FData + "quillans.dat"; }

  TServerProcess::TOptions Options() const {
    TServerProcess::TOptions options;
    options.Env.push_back({"XDG_DATA_HOME", FRoot + "/xdg"});
    return options;
  }

  static void Write(const std::string& Path, std::string_view Text) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << Text;
  }

  // Names of the data folder's files that start with Prefix, sorted.
  std::vector<std::string> Files(std::string_view Prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FData)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, Prefix.size(), Prefix) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string FRoot;
  std::string FData;
};

// A configuration document: preferences (inner text of "preferences") and entries.
inline std::string ConfigurationText(std::string_view Preferences, std::string_view Quills) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<voquillanserver><preferences>" + std::string(Preferences) +
         "</preferences><quills>" + std::string(Quills) + "</quills></voquillanserver>\r\n";
}

// One TestQuill entry ("TSTQ" as an unsigned number) with the given settings content.
inline std::string TestQuillEntry(std::string_view Name, bool Enabled, std::string_view Settings,
                                  std::string_view Description = "") {
  return "<quill factoryuid=\"1364480852\" name=\"" + XmlAttr(Name) + "\" enabled=\"" + (Enabled ? "1" : "0") +
         "\"><desc>" + std::string(Description) + "</desc><settings>" + std::string(Settings) + "</settings></quill>";
}

}  // namespace quillan::e2e
