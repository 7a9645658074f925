// A host written in C, compiled as C against the installed header and library, run
// against the real server.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/quillan_server_harness.h"

namespace {

// Installs the build into the server's own folder, compiles a C program against that copy, then
// runs it with the server's port and a data file. Each step uses what the one before left on disk,
// so each must end with status 0 before the next. RunCommand merges stderr into the text it
// returns, which is how a failed step explains itself.
std::string RunCommand(const std::string& Command, int& Status) {
  std::string output;
  FILE* pipe = popen((Command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    Status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // A raw wait status, not an exit code: exit 1 arrives as 256 on Linux. A failed popen gives -1.
  Status = pclose(pipe);
  return output;
}

TEST(CApi, InstalledHeaderAndLibraryServeACProgram) {
  quillan::e2e::TServerProcess server;
  ASSERT_NE(server.Port(), 0);
  const std::string prefix = server.Folder() + "/install";
  int status = 0;
  std::string out = RunCommand("'" QUILLAN_CMAKE_COMMAND "' --install '" QUILLAN_BUILD_DIR "' --prefix '" + prefix + "'", status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_TRUE(std::filesystem::exists(prefix + "/include/voQuillanClient.h"));
  const std::string program = server.Folder() + "/c_host";
  out = RunCommand("'" QUILLAN_C_COMPILER "' -std=c99 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Werror -pedantic " QUILLAN_C_FLAGS
            " -I'" + prefix + "/include' '" QUILLAN_FIXTURES_DIR "/c_api_program.c' -o '" + program + "' -L'" + prefix +
                "/lib' -lvoQuillanClient -Wl,-rpath,'" + prefix + "/lib'",
            status);
  ASSERT_EQ(status, 0) << out;
  const std::string data = server.Folder() + "/data.xml";
  std::ofstream(data) << "<scores/>";
  out = RunCommand("'" + program + "' " + std::to_string(server.Port()) + " '" + data + "'", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
