#pragma once

// Messages dropped into a queue folder by a writer of its own (Python), independent of the
// queue library's writer.

#include <cstdlib>
#include <fstream>
#include <string>

namespace quillan::plugins::gsis::testing {

inline bool DropMessage(const std::string& Folder, const std::string& Label, const std::string& Body) {
  const std::string bodyFile = Folder + ".body";
  std::ofstream(bodyFile, std::ios::binary) << Body;
  const std::string command = "python3 '" + std::string(QUILLAN_SOURCE_DIR) +
                              "/plugins/GSISQuill/tests/gsis_queue_writer.py' '" + Folder + "' '" + Label + "' '" +
                              bodyFile + "'";
  const int status = std::system(command.c_str());
  std::remove(bodyFile.c_str());
  return status == 0;
}

}  // namespace quillan::plugins::gsis::testing
