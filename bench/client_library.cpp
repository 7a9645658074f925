// The client library's receive path: a flood of change packets ahead of the reply to
// RefreshQuills, and a GetConfig whose reply is 1 MiB. A loopback server in this program
// sends the same bytes to the library and to the harness's bare protocol client, which
// parses each message into a document and does nothing else.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/bench_ratios.h"
#include "client/include/voQuillanClient.h"
#include "foundation/base64.h"
#include "foundation/client_protocol.h"
#include "foundation/xml_document.h"
#include "tests/e2e/quillan_server_harness.h"

namespace {

// TBenchServer prepares both replies up front and answers from its own thread, one client at a
// time, while the benchmarks drive it over loopback. Each benchmark makes its client before the
// timed loop, sends a request per iteration and waits for the full reply. The Ours variants go
// through IQuillanClient, the Bare ones through TProtocolClient, and both share the one static
// server. A client must be gone before the next one is served.
constexpr int kFloodPackets = 10000;

// The header carries the size of the XML alone, without the header's own bytes; ServeOne relies on
// the same rule when it cuts requests.
std::string Frame(std::string_view Xml) {
  return quillan::foundation::FormatPacketHeader(static_cast<std::uint32_t>(Xml.size())) + std::string(Xml);
}

// Answers "quills" with the flood and the list, "gc" with the large configuration; the
// reply carries the request's id when it had one.
class TBenchServer {
 public:
  // The replies are complete before the thread starts and are not changed later, so Serve reads
  // them without a lock.
  TBenchServer() {
    for (int i = 0; i < kFloodPackets; ++i)
      FFlood += Frame(R"(<packet type="c" quill="Scores )" + std::to_string(i % 16) + R"(" table=""/>)");
    // Base64 turns 3 bytes into 4, so about 786000 bytes of settings become about 1048000, close
    // to 1 MiB.
    std::string settings = "<cfg>";
    while (settings.size() < 786000) settings += "<value t=\"table\" c=\"column\" r=\"row\" v=\"0123456789\"/>";
    settings += "</cfg>";
    FConfig = quillan::foundation::EncodeBase64(settings);
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(FListen, 4);
    socklen_t len = sizeof addr;
    // The address was bound with port 0, so the kernel picked a free port, and this call is how it
    // becomes known.
    getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TBenchServer() {
    // The order counts: set the flag, wake the poll, join, and only then close, so that the thread
    // never uses a closed descriptor.
    FStop.store(true);
    shutdown(FListen, SHUT_RDWR);
    FThread.join();
    close(FListen);
  }
  std::uint16_t Port() const { return FPort; }
  std::size_t ConfigBytes() const { return FConfig.size(); }
  std::size_t FloodBytes() const { return FFlood.size(); }

 private:
  void Serve() {
    while (!FStop.load()) {
      pollfd p{FListen, POLLIN, 0};
      // The 100 ms limit lets the loop look at FStop even when nobody connects.
      if (poll(&p, 1, 100) <= 0) continue;
      const int client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int one = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Returns when the client hangs up or the server stops; until then further connections wait
      // in the listen backlog.
      ServeOne(client);
      close(client);
    }
  }
  void ServeOne(int Client) {
    std::string pending;
    char buffer[65536];
    while (!FStop.load()) {
      pollfd p{Client, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(Client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      pending.append(buffer, static_cast<size_t>(n));
      // One recv may bring part of a request or several. A request is taken once its 10 header
      // bytes and its payload are there: 23 bytes of XML need 33 pending, and the rest stays for
      // the next round.
      for (;;) {
        std::uint32_t size = 0;
        if (pending.size() < 10 || !quillan::foundation::ParsePacketHeader(pending.data(), size)) break;
        if (pending.size() < 10 + size) break;
        quillan::foundation::TXMLUnicode request;
        request.LoadFromBuffer(pending.data() + 10, size);
        pending.erase(0, 10 + size);
        Answer(Client, request);
      }
    }
  }
  void Answer(int Client, quillan::foundation::TXMLUnicode& Request) {
    const auto* root = Request.Root();
    if (root == nullptr) return;
    const std::string type = root->Attrib("type").Value();
    // Without an id in the request the reply has no id attribute at all, instead of an empty one.
    const std::string id = root->AttribExists("id") ? " id=\"" + root->Attrib("id").Value() + "\"" : "";
    std::string reply;
    if (type == "quills")
      reply = FFlood + Frame("<packet type=\"quills\"" + id + "><quill name=\"Scores\" fname=\"T\"/></packet>");
    else if (type == "gc")
      reply = Frame("<packet type=\"config\"" + id + " name=\"Scores\" success=\"\"><cfg>" + FConfig + "</cfg></packet>");
    else
      return;
    size_t sent = 0;
    while (sent < reply.size()) {
      // send may accept only part of a large reply, hence the loop. MSG_NOSIGNAL turns a vanished
      // client into an error return instead of a SIGPIPE that ends the program.
      const ssize_t n = send(Client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  std::string FFlood, FConfig;
  int FListen = -1;
  std::uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// Built on first use and shared from then on; each benchmark reaches it through its client before
// timing starts.
TBenchServer& Server() {
  static TBenchServer server;
  return server;
}

struct TClient {
  quillan::client::IQuillanClient* P = nullptr;
  TClient() {
    CreateQuillanClient(&P);
    P->SetTimeout(60000);
    P->Connect("127.0.0.1", Server().Port());
    // Waits for the connection, at least 1 ms per try and 5000 tries, so that connecting is not
    // part of the first iteration.
    for (int i = 0; i < 5000 && !P->Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TClient() { P->Release(); }
};

void PushFloodOurs(benchmark::State& State) {
  TClient client;
  for (auto _ : State) {
    client.P->RefreshQuills();
    if (client.P->LastError() != "") State.SkipWithError("RefreshQuills failed");
  }
  // Counts the flood only, not the short list packet after it, and the same way for both clients.
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Server().FloodBytes()));
}

void PushFloodBare(benchmark::State& State) {
  quillan::e2e::TProtocolClient client(Server().Port());
  for (auto _ : State) {
    client.Send(R"(<packet type="quills"/>)");
    // Change packets are received and dropped until the "quills" reply ends the iteration.
    for (;;) {
      auto p = client.Receive();
      if (!p) {
        State.SkipWithError("no reply");
        break;
      }
      if (quillan::e2e::Attr(p, "type") == "quills") break;
    }
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Server().FloodBytes()));
}

void GetConfigOurs(benchmark::State& State) {
  TClient client;
  std::string config;
  for (auto _ : State) {
    if (!client.P->GetConfig("Scores", config)) State.SkipWithError("GetConfig failed");
    benchmark::DoNotOptimize(config.data());
  }
  // The size is that of the base64 text on the wire, not of the decoded settings.
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Server().ConfigBytes()));
}

void GetConfigBare(benchmark::State& State) {
  quillan::e2e::TProtocolClient client(Server().Port());
  for (auto _ : State) {
    client.Send(R"(<packet type="gc" name="Scores"/>)");
    auto p = client.Expect("config");
    if (!p) State.SkipWithError("no reply");
    benchmark::DoNotOptimize(p.get());
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Server().ConfigBytes()));
}

}  // namespace

// Wall time is needed because the server thread does part of the work and the benchmark thread
// waits for it; CPU time of that thread alone would miss this.
BENCHMARK(PushFloodOurs)->Name("push_flood_10000/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PushFloodBare)->Name("push_flood_10000/bare_client")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GetConfigOurs)->Name("get_config_1MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GetConfigBare)->Name("get_config_1MiB/bare_client")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return quillan::bench::RunWithRatios(argc, argv); }
