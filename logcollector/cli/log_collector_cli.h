#pragma once

// The console collector's steps: switches into the engine, show or collect and upload,
// and an exit code a calling script can test.

#include <string>
#include <vector>

#include "logcollector/engine/collect_log.h"
#include "platform/export.h"

namespace quillan::logcollector::cli {

enum TExitCode : int {
  ecNormal = 0,
  ecUnexpectedError = 1,
  ecMissingInfo = 16,  // station or description missing for a collection, or a bad proxy port
  ecUploadFailed = 17,
};

// The usage text for a program called ProgramName.
QUILLAN_API std::string GetUsageText(const std::string& ProgramName);

// Runs the program on Args (without the program itself); ProgramName is the executable's
// file name without folder and without everything from its first ".".
QUILLAN_API int RunLogCollectorCLI(const std::vector<std::string>& Args, const std::string& ProgramName,
                                   TCollectLogOptions Options = {});

}  // namespace quillan::logcollector::cli
