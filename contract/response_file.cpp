/*
 * Builds the per-source folder path and writes a response body there by way of a temporary file.
 * The filesystem calls report through an error_code, and a failed step ends the save early.
 */
#include "contract/response_file.h"

#include <filesystem>
#include <fstream>

#include "contract/local_time.h"
#include "contract/wrapper_link.h"
#include "foundation/module_info.h"
#include "platform/paths.h"

namespace quillan::contract {

std::string ResponseFolder(TWrapperLink& Link, std::string_view DataFolder) {
  std::string name = Link.SourceName();
  if (name.empty()) name = "Default";
  if (!platform::IsPlainName(name)) {
    Link.Log(true, "Response not saved: the source name \"" + name + "\" is not a plain folder name.");
    return std::string();
  }
  const std::string base = foundation::GetCommonAppDataFolder();
  if (base.empty()) return std::string();
  // Nothing is put between base and DataFolder, so one of them must bring the separator; the
  // closing slash lets SaveResponseFile append the file name directly.
  return base + std::string(DataFolder) + "/" + name + "/";
}

void SaveResponseFile(const std::string& Folder, std::string_view Prefix, std::string_view Body) {
  std::error_code ec;
  std::filesystem::create_directories(Folder, ec);
  const std::string path = Folder + std::string(Prefix) + FormatLocalTime("_%y%m%d_%H%M%S.dat");
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(Body.data(), static_cast<std::streamsize>(Body.size()));
    out.flush();
    // The flush makes buffered write errors show in the stream state here, before the rename could
    // publish a short file.
    if (!out) {
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  // Renamed over a file of the same second, so a reader never sees half a file.
  std::filesystem::rename(temp, path, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

}  // namespace quillan::contract
