/*
 * Splits the file path that the platform layer reports for a module into its name, folder path or
 * folder name. The same three helpers serve lookups by handle and by calling code, and an empty
 * path gives an empty result in each.
 */
#include "foundation/module_info.h"

#include "platform/host_info.h"
#include "platform/paths.h"

namespace quillan::foundation {

namespace {

std::string NameOf(const std::string& File) {
  const std::size_t slash = File.rfind('/');
  return slash == std::string::npos ? File : File.substr(slash + 1);
}

std::string PathOf(const std::string& File) {
  const std::size_t slash = File.rfind('/');
  return slash == std::string::npos ? std::string() : File.substr(0, slash + 1);
}

// For "/opt/app/x.so" the path is "/opt/app/"; without its last slash the name part is "app", so
// the result is "app/".
std::string FolderNameOf(const std::string& File) {
  std::string path = PathOf(File);
  if (path.size() <= 1) return {};  // in the root folder: no folder name
  path.pop_back();
  return NameOf(path) + "/";
}

// The caller's return address lies in the module that called the GetThisModule* function.
#define QUILLAN_CALLER_MODULE() platform::ModuleFileOfAddress(__builtin_return_address(0))

}  // namespace

std::string GetModuleName(void* Module) { return NameOf(platform::ModuleFileOfHandle(Module)); }
std::string GetModulePath(void* Module) { return PathOf(platform::ModuleFileOfHandle(Module)); }
std::string GetModuleFolderName(void* Module) { return FolderNameOf(platform::ModuleFileOfHandle(Module)); }

// Inlining would make the return address that of an outer caller, perhaps in another module; for
// the same reason the macro expands directly in each function.
__attribute__((noinline)) std::string GetThisModuleName() { return NameOf(QUILLAN_CALLER_MODULE()); }
__attribute__((noinline)) std::string GetThisModulePath() { return PathOf(QUILLAN_CALLER_MODULE()); }
__attribute__((noinline)) std::string GetThisModuleFolderName() { return FolderNameOf(QUILLAN_CALLER_MODULE()); }

std::string GetCommonAppDataFolder() {
  // An empty base stays empty, so a failure can't turn into a path at the root.
  const std::string base = platform::CommonAppDataPath();
  return base.empty() ? std::string() : base + "/Kalvoro/Vorpane/";
}

std::string GetComputerDNSName() { return platform::ComputerDNSName(); }

}  // namespace quillan::foundation
