#pragma once

// Tests of serial devices: a temporary folder, a pair of linked pseudo-terminals made by
// socat (what is written to one end is read at the other; both ends are symbolic links in
// a folder), and COM numbers mapped to devices in a registry under a given config folder.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/registry.h"
#include "platform/serial_port.h"

namespace quillan::platform::testing {

class TTempDir {
 public:
  TTempDir() {
    char pattern[] = "/tmp/quillan-serial-XXXXXX";
    const char* made = mkdtemp(pattern);
    Path = made != nullptr ? made : "/tmp";
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string Path;
};

// XDG_CONFIG_HOME points at Folder while the object lives (the registry's files are there).
class TScopedConfigHome {
 public:
  explicit TScopedConfigHome(const std::string& Folder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    FHad = old != nullptr;
    if (FHad) FOld = old;
    setenv("XDG_CONFIG_HOME", Folder.c_str(), 1);
  }
  ~TScopedConfigHome() {
    if (FHad)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  TScopedConfigHome(const TScopedConfigHome&) = delete;
  TScopedConfigHome& operator=(const TScopedConfigHome&) = delete;

 private:
  bool FHad = false;
  std::string FOld;
};

// COM Number names Device in the registry under ConfigHome; false when it cannot be written.
inline bool MapComPort(const std::string& ConfigHome, int Number, const std::string& Device) {
  TScopedConfigHome home(ConfigHome);
  TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
  return registry.OpenKey(kSerialPortsKey, true) && registry.WriteString("COM" + std::to_string(Number), Device);
}

class TPtyPair {
 public:
  explicit TPtyPair(const std::string& Folder) : A(Folder + "/ptyA"), B(Folder + "/ptyB") {
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const std::string a = "pty,rawer,link=" + A;
      const std::string b = "pty,rawer,link=" + B;
      execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TPtyPair() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      int status = 0;
      waitpid(FPid, &status, 0);
    }
  }
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;

  bool Ready() const { return std::filesystem::exists(A) && std::filesystem::exists(B); }

  const std::string A;
  const std::string B;

 private:
  pid_t FPid = -1;
};

}  // namespace quillan::platform::testing
