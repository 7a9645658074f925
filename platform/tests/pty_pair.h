#pragma once

// A pair of linked pseudo-terminals made by socat, for tests of serial devices: what is
// written to one end is read at the other. Both ends are symbolic links in Folder.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace quillan::platform::testing {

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
