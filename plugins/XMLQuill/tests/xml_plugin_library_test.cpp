// The built XMLQuill.qpl, loaded as the host loads it, serving a file headless.
#include <gtest/gtest.h>

#include "plugins/FileSourceKit/tests/plugin_library.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins {
namespace {

// Follows one source through its whole life: factory, Init, settings, requests, a file swap and
// shutdown. The first request waits for a reported change, so that it is answered from loaded
// data.
TEST(XMLPluginLibrary, LoadsAndServesAFileHeadless) {
  std::string error;
  auto factory = testing::LoadPluginFactory("XMLQuill", error);
  ASSERT_NE(factory.Get(), nullptr) << error;
  EXPECT_EQ(factory->GetName(), "XML Quillan Source");
  EXPECT_EQ(factory->GetUID(), contract::MakeQuillanUID("XMLP"));

  testing::TTempFolder dir;
  const std::string file = dir.File("lib.xml");
  testing::WriteInPlace(file, "<r><v n=\"1\">first</v></r>");
  testing::TRecordingWrapper wrapper;
  // Declared after the factory, the folder and the wrapper, so it is released before them, while
  // what it was given still exists.
  contract::TInterfacePtr<contract::IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  source->Init(&wrapper);
  testing::LoadSettings(*source, {{{"xmlfilename", file}}});
  ASSERT_TRUE(wrapper.WaitForChanges(1));
  std::string value;
  EXPECT_TRUE(testing::Request(*source, {{{"c", "v"}, {"r", "n"}}}, value));
  EXPECT_EQ(value, "1");

  // Without a widget application the dialog never opens and input goes on.
  EXPECT_FALSE(source->Configure());
  testing::WriteByRename(file, "<r><v n=\"2\">second</v></r>");
  // The lambda asks the source anew and writes over value, which still holds "1" from the earlier
  // request.
  EXPECT_EQ(testing::AnswerAfterChanges(wrapper, 2, "second",
                                        [&] {
                                          testing::Request(*source, {{{"c", "v"}, {"r", ""}}}, value);
                                          return value;
                                        }),
            "second");

  // Init was handed the address of a local wrapper, so the link is cut before that object goes out
  // of scope.
  source->BeforeShutdown();
  source->UnlinkWrapper();
}

}  // namespace
}  // namespace quillan::plugins
