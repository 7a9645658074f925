#pragma once

// What the log collector's tests share: a private set of XDG folders per test, archives
// read back with libzip, and the loopback peers (FTP, SNTP) run as child processes.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"

extern char** environ;

namespace quillan::logcollector::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& Name, const std::string& Text) {
  fs::create_directories(fs::path(Name).parent_path());
  std::ofstream(Name, std::ios::binary) << Text;
}

// Tue Oct 08 2024 14:05:09, the moment the archive-name tests use.
inline std::tm TuesdayOct08() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 9;
  t.tm_mday = 8;
  t.tm_wday = 2;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  return t;
}

// A child process whose first output line is its port; stopped (SIGTERM) and reaped when
// the object goes.
class TPeer {
 public:
  explicit TPeer(const std::vector<std::string>& Args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char line[64] = {};
    if (in && std::fgets(line, sizeof line, in)) FPort = std::atoi(line);
    if (in) std::fclose(in);
  }
  ~TPeer() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
  }
  int Port() const { return FPort; }

 private:
  pid_t FPid = -1;
  int FPort = 0;
};

// Debian's interpreter, which has the Debian Python packages (pyftpdlib) the peers use.
inline constexpr const char* kPython = "/usr/bin/python3";

inline std::string PeerScript(const char* Name) {
  return std::string(QUILLAN_SOURCE_DIR) + "/logcollector/engine/tests/" + Name;
}

// Folders of one test: XDG data, configuration (user and system) and a scratch folder.
// The registry names a time server on loopback, so no test asks the outside world.
class TCollectorFolders {
 public:
  TCollectorFolders() {
    char tmpl[] = "/tmp/quillan-logcollector-XXXXXX";
    Root = ::mkdtemp(tmpl) ? tmpl : "";
    setenv("XDG_DATA_HOME", (Root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Root + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (Root + "/etc-xdg").c_str(), 1);
    fs::create_directories(Root + "/scratch");
  }
  ~TCollectorFolders() {
    std::error_code ec;
    if (!Root.empty()) fs::remove_all(Root, ec);
  }
  // Registry values of the collector, as the programs store them.
  void Preset(const std::map<std::string, std::string>& Values) const {
    platform::TRegistry reg;
    reg.OpenKey("Software\\Kalvoro\\voLogTool\\info", true);
    for (const auto& [name, value] : Values) reg.WriteString(name, value);
  }
  // An installed program's manifest in the system configuration folder.
  void Install(const std::string& File, const std::string& Text) const {
    WriteFile(Root + "/etc-xdg/Kalvoro/installed/" + File, Text);
  }
  std::string DataFolder() const { return Root + "/data/Kalvoro/Vorpane/"; }
  std::string LogFolder() const { return DataFolder() + "voLogTool/"; }

  std::string Root;
};

// An archive read back: entry names in stored order, contents, comment.
struct TArchiveContents {
  bool Opened = false;
  std::string Comment;
  std::vector<std::string> Names;
  std::map<std::string, std::string> Data;
  std::map<std::string, bool> Deflated;
};

inline TArchiveContents ReadArchive(const std::string& FileName) {
  TArchiveContents c;
  int error = 0;
  zip_t* z = zip_open(FileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!z) return c;
  c.Opened = true;
  int length = 0;
  if (const char* comment = zip_get_archive_comment(z, &length, ZIP_FL_ENC_RAW)) c.Comment.assign(comment, length);
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) != 0) continue;
    c.Names.push_back(st.name);
    c.Deflated[st.name] = st.comp_method == ZIP_CM_DEFLATE;
    std::string data(st.size, '\0');
    if (zip_file_t* f = zip_fopen_index(z, i, 0)) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
    c.Data[st.name] = data;
  }
  zip_discard(z);
  return c;
}

}  // namespace quillan::logcollector::testing
