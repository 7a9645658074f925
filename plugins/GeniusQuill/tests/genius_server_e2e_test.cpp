// The live-stream plug-in end to end: the real server loading GeniusQuill.qpl, the source
// added by protocol against the fake service, the leagues served through the protocol.
#include <gtest/gtest.h>

#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/GeniusQuill/genius_source.h"
#include "plugins/GeniusQuill/tests/fake_genius_service.h"

namespace quillan::plugins::genius {
namespace {

using plugins::testing::Cfg;

TEST(GeniusEndToEnd, LeaguesServedAndStreamNotStartedByItself) {
  testing::TFakeGenius service;
  ASSERT_GT(service.Port(), 0);
  device::testing::TDeviceSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  ASSERT_TRUE(s.Client->AddSource("Live", kLiveName,
                                  Cfg({{"URL", service.Base() + "/v2"}, {"RESTURL", service.Base() + "/v1"},
                                       {"apikey", "secret"}, {"matchid", "3"}})));
  EXPECT_EQ(s.Client->GetText("Live", "t=\"leagues\" c=\"league&lt;2&gt;\" r=\"name\""), "No Id");
  EXPECT_EQ(s.Client->GetText("Live", "t=\"leagues\" c=\"league\" r=\"id\""), "7");
  EXPECT_EQ(s.Client->GetText("Live", "t=\"LEAGUES\" c=\"league\" r=\"id\""), "");  // table names by case
  EXPECT_EQ(service.Streams(), 0);
}

}  // namespace
}  // namespace quillan::plugins::genius
