#pragma once

// A private X server (Xvfb) for the run of one test, on a display number it picks itself
// (-displayfd); Display() is ":N", or "" when none could start (the test then skips).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace quillan::e2e {

class TVirtualDisplay {
 public:
  TVirtualDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(fds[1], 3);  // the copy is inherited: dup2 clears close-on-exec
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the number once it accepts connections; bounded at 10 s.
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (FPid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) FDisplay = ":" + number;
  }
  ~TVirtualDisplay() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = waitpid(FPid, &status, WNOHANG) == FPid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
  }
  TVirtualDisplay(const TVirtualDisplay&) = delete;
  TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

  const std::string& Display() const { return FDisplay; }

 private:
  pid_t FPid = -1;
  std::string FDisplay;
};

// The display's window tree as xwininfo lists it: one line per window, its name in quotes.
inline std::string WindowTree(const std::string& Display) {
  std::string tree;
  FILE* pipe = popen(("xwininfo -root -tree -display " + Display + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return tree;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) tree.append(buffer, n);
  pclose(pipe);
  return tree;
}

}  // namespace quillan::e2e
