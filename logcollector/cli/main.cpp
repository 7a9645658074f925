// voLogCollectorCLI: gathers the logs and configuration files of the maker's applications
// into one archive and uploads it, from the command line (see /help).

#include <string>
#include <vector>

#include "logcollector/cli/log_collector_cli.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  std::string name = quillan::platform::ExecutablePath();
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return quillan::logcollector::cli::RunLogCollectorCLI(args, name);
}
