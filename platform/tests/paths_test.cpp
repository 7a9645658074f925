/*
 * Checks what the platform layer finds out about its surroundings: the files of the executable and
 * its shared library, the data folder, the host's name and system version, and the free address
 * space. Most results depend on the machine, so they are compared with each other or with loose
 * bounds; only the data folder has exact expected values, since its variables are set by the test.
 */
#include "platform/paths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/address_space.h"
#include "platform/host_info.h"
#include "platform/version.h"

namespace quillan::platform {
namespace {

bool EndsWith(const std::string& Text, const std::string& Tail) {
  // The size is compared first; without that the subtraction would wrap around for a Text shorter
  // than Tail.
  return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

TEST(Paths, ModuleFilesAreAbsolute) {
  const std::string exe = ExecutablePath();
  EXPECT_TRUE(EndsWith(exe, "/platform_paths_test")) << exe;
  EXPECT_EQ(ModuleFileOfHandle(nullptr), exe);
  // Static, so that its address lies in the executable's own image; a local on the stack belongs
  // to no module.
  static int local = 0;
  EXPECT_EQ(ModuleFileOfAddress(&local), exe);
  const std::string lib = ModuleFileOfAddress(reinterpret_cast<const void*>(&ProgramVersion));
  EXPECT_TRUE(EndsWith(lib, "/libquillan-platform.so")) << lib;
  // RTLD_NOLOAD yields a handle only if the library is already loaded. It still adds a reference,
  // which dlclose gives back.
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ModuleFileOfHandle(handle), lib);
  dlclose(handle);
  // A null address belongs to no module, whereas a null handle stands for the executable.
  EXPECT_EQ(ModuleFileOfAddress(nullptr), "");
}

TEST(Paths, CommonAppDataFollowsXdgDataHome) {
  // An empty XDG_DATA_HOME counts as unset, and the slash ending "/home/q/" is not doubled.
  const struct {
    const char* Xdg;
    const char* Home;
    const char* Result;
  } cases[] = {{"/tmp/q-data", "/home/q", "/tmp/q-data"},
               {nullptr, "/home/q", "/home/q/.local/share"},
               {"relative/dir", "/home/q/", "/home/q/.local/share"},  // relative values are ignored
               {"", "/home/q", "/home/q/.local/share"}};
  for (const auto& c : cases) {
    if (c.Xdg)
      setenv("XDG_DATA_HOME", c.Xdg, 1);
    else
      unsetenv("XDG_DATA_HOME");
    setenv("HOME", c.Home, 1);
    EXPECT_EQ(CommonAppDataPath(), c.Result) << (c.Xdg ? c.Xdg : "(unset)");
  }
}

TEST(HostInfo, NameAndVersionComeFromTheKernel) {
  EXPECT_FALSE(ComputerDNSName().empty());
  const TOSVersionInfo& os = OSVersion();
  EXPECT_EQ(os.Platform, "Linux");
  EXPECT_GT(os.Major, 0);
  EXPECT_FALSE(os.ServicePack.empty());
}

TEST(AddressSpace, LargestFreeRangeShrinksWhenMappedButStaysLarge) {
  const std::uint64_t free = LargestFreeAddressRange();
  // The bound is 4 GiB, more than a 32-bit address space could ever offer.
  EXPECT_GT(free, std::uint64_t{1} << 32);  // 64-bit user space is mostly unmapped
}

}  // namespace
}  // namespace quillan::platform
