// The built JSONQuill.qpl, loaded as the host loads it, serving a file headless.
#include <gtest/gtest.h>

#include "plugins/FileSourceKit/tests/plugin_library.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins {
namespace {

// Goes through the library's factory instead of linking the source class, so it covers loading,
// creation, settings, requests and live updates. The factory is declared before the source and
// therefore released after it.
TEST(JSONPluginLibrary, LoadsAndServesAFileHeadless) {
  std::string error;
  auto factory = testing::LoadPluginFactory("JSONQuill", error);
  ASSERT_NE(factory.Get(), nullptr) << error;
  EXPECT_EQ(factory->GetName(), "JSON Quillan Source");
  EXPECT_EQ(factory->GetUID(), contract::MakeQuillanUID("JSON"));

  testing::TTempFolder dir;
  const std::string file = dir.File("lib.json");
  testing::WriteInPlace(file, R"({"v":{"n":"1","t":"first"}})");
  testing::TRecordingWrapper wrapper;
  contract::TInterfacePtr<contract::IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  source->Init(&wrapper);
  testing::LoadSettings(*source, {{{"filename", file}}});
  // Input runs in the background, so the first request has to wait for the change that announces
  // the loaded file.
  ASSERT_TRUE(wrapper.WaitForChanges(1));
  std::string value;
  EXPECT_TRUE(testing::Request(*source, {{{"c", "v"}, {"r", "n"}}}, value));
  EXPECT_EQ(value, "1");

  // Without a widget application the dialog never opens and input goes on.
  EXPECT_FALSE(source->Configure());
  // This write follows the refused Configure call; seeing "second" proves that the file is still
  // being followed.
  testing::WriteByRename(file, R"({"v":{"n":"2","t":"second"}})");
  // The lambda repeats the request and hands back the latest value for comparison with "second".
  EXPECT_EQ(testing::AnswerAfterChanges(wrapper, 2, "second",
                                        [&] {
                                          testing::Request(*source, {{{"c", "v"}, {"r", "t"}}}, value);
                                          return value;
                                        }),
            "second");

  // The source is shut down before it loses its wrapper, and both happen while the wrapper object
  // still exists.
  source->BeforeShutdown();
  source->UnlinkWrapper();
}

}  // namespace
}  // namespace quillan::plugins
