// Batch output through the real server: listeners on the batch port receive every batch
// field as one document per interval, changes reported by a source reach the next push, and a
// listener that stops reading holds up nobody.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/data_folder.h"

using namespace quillan::e2e;

namespace {

// Batch fields: one in another case than the source's name, one of a source that does not
// exist (sent empty), one non-ASCII value.
std::string BatchConfiguration(int Format, std::string_view LogDir, std::string_view Extra = {}) {
  return ConfigurationText(
      "<batchportnum>0</batchportnum><batchprocessing>1</batchprocessing><batchlogging>1</batchlogging>"
      "<batchlogdir>" + std::string(LogDir) + "</batchlogdir><batchprocessinginterval>100</batchprocessinginterval>"
      "<batchdataformat>" + std::to_string(Format) + "</batchdataformat><configversion>2</configversion>"
      "<batchpresets>"
      "<item id=\"1\" fieldname=\"home\" quillanname=\"scores\" column=\"home\" row=\"1\" table=\"game\"/>"
      "<item id=\"2\" fieldname=\"caf\xC3\xA9 \xF0\x9F\x8F\x80\" quillanname=\"Scores\" column=\"name\" row=\"1\" table=\"game\"/>"
      "<item id=\"3\" fieldname=\"gone\" quillanname=\"Nowhere\" column=\"c\" row=\"r\" table=\"t\"/>"
      "</batchpresets>",
      TestQuillEntry("Scores", true,
                     "<value t=\"game\" c=\"home\" r=\"1\" v=\"21\"/>"
                     "<value t=\"game\" c=\"name\" r=\"1\" v=\"Ren&#233;e &lt;&quot;&gt;\"/>" +
                         std::string(Extra)));
}

class TBatchListener {
 public:
  explicit TBatchListener(std::uint16_t Port, int ReceiveBuffer = 0) : FClient(Port, ReceiveBuffer) {}
  // The next document with its zero byte and CR LF; "" on time-out.
  std::string Next(int TimeoutMs = 10000) {
    const std::string end("\0\r\n", 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      const size_t at = FPending.find(end);
      if (at != std::string::npos) {
        std::string doc = FPending.substr(0, at + 3);
        FPending.erase(0, at + 3);
        return doc;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{FClient.Handle(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(FClient.Handle(), buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      FPending.append(buffer, static_cast<size_t>(n));
    }
  }
  TProtocolClient& Client() { return FClient; }

 private:
  TProtocolClient FClient;
  std::string FPending;
};

std::uint16_t BatchPort(TServerProcess& Server) {
  const std::string marker = "Batch Server: Listening on port ";
  if (!Server.WaitForLog(marker)) return 0;
  const std::string log = Server.LogText();
  return static_cast<std::uint16_t>(std::atoi(log.c_str() + log.find(marker) + marker.size()));
}

}  // namespace

// The exact documents of both formats, and the copy batch logging keeps.
TEST(BatchOutput, ListenersReceiveExactDocuments) {
  const std::string xmlDoc = std::string(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<items count=\"3\">"
      "<item id=\"1\" field=\"home\" value=\"21\"/>"
      "<item id=\"2\" field=\"caf\xC3\xA9 \xF0\x9F\x8F\x80\" value=\"Ren\xC3\xA9" "e &lt;&quot;&gt;\"/>"
      "<item id=\"3\" field=\"gone\" value=\"\"/></items>") + std::string("\0\r\n", 3);
  const std::string jsonDoc =
      std::string("{\"count\":3,\"items\":[{\"id\":1,\"field\":\"home\",\"value\":\"21\"},"
                  "{\"id\":2,\"field\":\"caf\\u00e9 \\ud83c\\udfc0\",\"value\":\"Ren\\u00e9e <\\\">\"},"
                  "{\"id\":3,\"field\":\"gone\",\"value\":\"\"}]}") + std::string("\0\r\n", 3);
  struct Case {
    int Format;
    std::string Expected;
    const char* LogFile;
  };
  const Case cases[] = {{0, xmlDoc, "BatchData.xml"}, {1, jsonDoc, "BatchData.json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format);
    TDataFolder data;
    const std::string logDir = data.Root() + "/batchlog";
    data.Write(data.ConfigFile(), BatchConfiguration(c.Format, logDir));
    TServerProcess server(data.Options());
    ASSERT_NE(server.Port(), 0) << server.LogText();
    const std::uint16_t port = BatchPort(server);
    ASSERT_NE(port, 0) << server.LogText();
    TBatchListener a(port), b(port);
    EXPECT_TRUE(server.WaitForLog("Server: TCP Batch Client Connected: 127.0.0.1"));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(a.Next(), c.Expected);
      EXPECT_EQ(b.Next(), c.Expected);
    }
    const std::string logged = ReadWholeFile(logDir + "/" + c.LogFile);
    if (c.Format == 1) {
      EXPECT_EQ(logged, c.Expected.substr(0, c.Expected.size() - 3));
    } else {
      EXPECT_NE(logged.find("<item id=\"1\" field=\"home\" value=\"21\"/>"), std::string::npos) << logged;
    }
    // An interval below the minimum runs every 500 ms: far fewer than the 100 ms asked for.
    int pushes = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until && pushes < 20)
      if (!a.Next(300).empty()) ++pushes;
    EXPECT_LE(pushes, 5);
    EXPECT_EQ(server.Stop(), 0) << server.LogText();
    EXPECT_EQ(server.SanitizerReport(), "");
  }
}

// A value a source reports as changed reaches the next push; the change goes through a
// client's request to the test plug-in, which reports it from under its own lock.
TEST(BatchOutput, AChangeReachesTheNextPush) {
  TDataFolder data;
  data.Write(data.ConfigFile(), BatchConfiguration(0, data.Root() + "/batchlog"));
  TServerProcess server(data.Options());
  ASSERT_NE(server.Port(), 0) << server.LogText();
  const std::uint16_t port = BatchPort(server);
  ASSERT_NE(port, 0) << server.LogText();
  TBatchListener listener(port);
  ASSERT_NE(listener.Next().find("value=\"21\""), std::string::npos);

  TProtocolClient client(server.Port());
  client.Send(R"(<packet type="gettext" quill="Scores" id="5" t="#set" st="game" c="home" r="1" v="99"/>)");
  ASSERT_TRUE(client.Expect("data")) << client.LastText;
  // The push after the reply at the latest carries the new value.
  std::string doc = listener.Next();
  if (doc.find("value=\"99\"") == std::string::npos) doc = listener.Next();
  EXPECT_NE(doc.find("<item id=\"1\" field=\"home\" value=\"99\"/>"), std::string::npos) << doc;
  EXPECT_EQ(server.Stop(), 0) << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");
}

// A listener that never reads (and one that talks) does not hold up a live one or the
// timer; the one that stays full is dropped with a log line.
TEST(BatchOutput, AStalledListenerDelaysNobodyAndIsDropped) {
  TDataFolder data;
  // A large value fills the stalled listener's buffers within a few pushes.
  const std::string big = "<value t=\"game\" c=\"big\" r=\"1\" v=\"" + std::string(300000, 'x') + "\"/>";
  std::string config = BatchConfiguration(0, data.Root() + "/batchlog", big);
  config.replace(config.find("</batchpresets>"), 0,
                 "<item id=\"4\" fieldname=\"big\" quillanname=\"Scores\" column=\"big\" row=\"1\" table=\"game\"/>");
  data.Write(data.ConfigFile(), config);
  TServerProcess server(data.Options());
  ASSERT_NE(server.Port(), 0) << server.LogText();
  const std::uint16_t port = BatchPort(server);
  ASSERT_NE(port, 0) << server.LogText();

  TBatchListener stalled(port, 4096);
  TBatchListener live(port);
  // What a listener sends is read and dropped.
  ASSERT_TRUE(live.Client().SendRaw(std::string(200000, 'j')));
  bool dropped = false;
  for (int i = 0; i < 16 && !dropped; ++i) {
    const std::string doc = live.Next();
    ASSERT_FALSE(doc.empty()) << "push " << i << "\n" << server.LogText();
    EXPECT_NE(doc.find("</items>"), std::string::npos);
    dropped = server.LogText().find("has not read the last") != std::string::npos;
  }
  EXPECT_TRUE(dropped) << server.LogText();
  EXPECT_TRUE(server.WaitForLog("Server: TCP Batch Client Disconnected: 127.0.0.1"));
  EXPECT_TRUE(stalled.Client().ClosedByPeer());
  // The live listener goes on.
  EXPECT_FALSE(live.Next().empty());
  EXPECT_FALSE(live.Next().empty());
  EXPECT_EQ(server.Stop(), 0) << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");
}
