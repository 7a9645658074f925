// The RTD source's settings and transports: stored keys and their defaults, the TCP server
// with a framer per connection on the window thread, zero bytes inside TCP reads, UDP.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/send_all.h"
#include "plugins/DeviceKit/tests/window_loop.h"
#include "plugins/RTDQuill/tests/rtd_test_support.h"

namespace quillan::plugins::rtd {
namespace {

using testing::Field;
using testing::Packet;
using testing::TRTDFixture;
using device::testing::SendAll;

bool WaitFor(TRTDFixture& F, const std::string& Row, const std::string& Expected) {
  return device::testing::WaitForRead([&] { return F.Get("2", Row); }, Expected);
}


TEST(RTDSettings, RoundTripAndMissingKeys) {
  TRTDFixture f;
  f.Load({{"mode", "0"}, {"port", "250"}});
  TRTDConfig c = f.Source->Settings();
  EXPECT_EQ(c.Mode, sgmSerial);
  EXPECT_EQ(c.NetPort, 7795);  // not a system-chosen port
  EXPECT_EQ(c.Serial.FlowControl, 0);
  EXPECT_EQ(c.Serial.BaudRate, 7);
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, please check settings");

  TRTDFixture g;
  g.Load({{"tcpport", "0"}});  // mode TCP by default; port 0 is no port
  EXPECT_EQ(g.Source->Settings().Mode, sgmTCP);
  EXPECT_EQ(g.Source->Settings().Serial.Port, 1);  // a COM number, not the network port
  EXPECT_FALSE(g.Source->Connected());
  EXPECT_EQ(g.Source->GetConfigDescription(), "Not Connected, error connecting to port 0");
  g.Load({{"tcpport", "65536"}, {"mode", "2"}});
  EXPECT_FALSE(g.Source->Connected());

  c.Description = "Arena";
  c.SOP = 2;
  c.EOP = 3;
  c.LogMode = 2;
  c.AddField(Field("Home", 3, true));
  c.AddField(Field("Guest", 4));
  c.GetField(1)->Justify = jRight;
  c.GetField(1)->Sample = "1234";
  c.Recalc();
  f.Source->ApplySettings(c);
  const std::string saved = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  EXPECT_EQ(saved,
            "<data><desc>Arena</desc><port>250</port><mode>0</mode><baudrate>7</baudrate><databits>3</databits>"
            "<parity>0</parity><stopbits>0</stopbits><flowctrl>0</flowctrl><tcpport>7795</tcpport><sopchar>2</sopchar>"
            "<eopchar>3</eopchar><logmode>2</logmode><fields><field><name>Home</name><len>3</len><just>0</just>"
            "<sample/><trim>1</trim></field><field><name>Guest</name><len>4</len><just>2</just>"
            "<sample>1234</sample><trim>0</trim></field></fields></data>");
  // Loaded back through the host's document.
  foundation::TXMLUnicode doc;
  doc.LoadFromString(saved);
  doc.SetCurrentElement(doc.Root());
  contract::TXMLi xml(&doc);
  TRTDFixture h;
  h.Source->LoadFromXML(&xml);
  const TRTDConfig back = h.Source->Settings();
  ASSERT_EQ(back.FieldCount(), 2);
  EXPECT_EQ(back.GetField(1)->StartByte, 3);
  EXPECT_EQ(back.GetField(1)->Justify, jRight);
  EXPECT_EQ(back.GetField(1)->Sample, "1234");
  EXPECT_TRUE(back.GetField(0)->Trim);
  EXPECT_EQ(back.TotalLength(), 7);
  EXPECT_EQ(back.Description, "Arena");
  EXPECT_EQ(back.SOP, 2);
}

TEST(RTDTransports, TcpClientsEachWithTheirFramerOnTheWindowThread) {
  device::testing::TWindowLoop window;
  TRTDFixture f;
  // C is written only by the last read, which B's late chunks cannot overtake.
  TRTDConfig c = testing::Config({Field("A", 5), Field("B", 5), Field("C", 5)});
  c.Mode = sgmTCP;
  c.NetPort = device::testing::FreePort(SOCK_STREAM);
  f.Source->ApplySettings(c);
  ASSERT_TRUE(f.Source->Connected()) << f.Source->GetLastError();
  EXPECT_EQ(f.Source->GetConfigDescription(), "TCP Port " + std::to_string(c.NetPort));
  const int a = device::testing::ConnectTcp(static_cast<std::uint16_t>(c.NetPort));
  const int b = device::testing::ConnectTcp(static_cast<std::uint16_t>(c.NetPort));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const std::string first = Packet("00000", "11111");
  const std::string second = Packet("00005", "22222");
  for (int round = 0; round < 10; ++round) {
    SendAll(a, first.substr(0, 14));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SendAll(b, second.substr(0, 14));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SendAll(a, first.substr(14));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SendAll(b, second.substr(14));
  }
  EXPECT_TRUE(WaitFor(f, "A", "11111"));
  EXPECT_TRUE(WaitFor(f, "B", "22222"));
  // A zero byte inside a read is data; the packet after it in the same read still counts.
  SendAll(a, Packet("00000", std::string("3\0" "33", 4) + "3") + Packet("00010", "44444") + std::string(3, '\0'));
  EXPECT_TRUE(WaitFor(f, "C", "44444"));
  EXPECT_EQ(f.Get("2", "A"), "3 333");
  ::close(a);
  ::close(b);
  f.Source->ApplySettings(testing::Config({}));  // the server stops before the window loop goes
}

TEST(RTDTransports, UdpDatagrams) {
  TRTDFixture f;
  TRTDConfig c = testing::Config({Field("A", 5)});
  c.Mode = sgmUDP;
  c.NetPort = device::testing::FreePort(SOCK_DGRAM);
  f.Source->ApplySettings(c);
  ASSERT_TRUE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "UDP Port " + std::to_string(c.NetPort));
  for (int i = 0; i < 20 && f.Wrapper.ChangeCount() == 0; ++i) {
    device::testing::SendUdp(static_cast<std::uint16_t>(c.NetPort), Packet("00000", "HELLO") + std::string(4, '\0'));
    f.Wrapper.WaitForChanges(1, std::chrono::milliseconds(200));
  }
  EXPECT_EQ(f.Get("2", "A"), "HELLO");
}

}  // namespace
}  // namespace quillan::plugins::rtd

namespace quillan::plugins::rtd {
namespace {

// Browse, list and requests read the fields and the image under the lock while the
// configuration (and with it the image's size) changes and datagrams write into it.
TEST(RTDTransports, ReadsWhileTheConfigurationChanges) {
  TRTDFixture f;
  TRTDConfig small = testing::Config({Field("A", 5)});
  small.Mode = sgmUDP;
  small.NetPort = device::testing::FreePort(SOCK_DGRAM);
  TRTDConfig large = testing::Config({Field("A", 5), Field("B", 5000)});
  large.Mode = sgmUDP;
  large.NetPort = small.NetPort;
  f.Source->ApplySettings(small);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      plugins::testing::CaptureXML([&](contract::IXML* x) { return f.Source->GetListData("", "", "", x); });
      f.Get("2", "B");
    }
  });
  std::thread sender([&] {
    while (!stop) {
      device::testing::SendUdp(static_cast<std::uint16_t>(small.NetPort), Packet("05000", "ABCDE"));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 20; ++i) f.Source->ApplySettings(i % 2 == 0 ? large : small);
  stop = true;
  reader.join();
  sender.join();
  EXPECT_EQ(f.Source->FeedSize(), small.FeedSize());
}

}  // namespace
}  // namespace quillan::plugins::rtd
