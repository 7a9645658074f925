// The WebSocket source under a message flood. Sixteen protocol clients read values from the
// real server while a loopback peer sends 4 KiB JSON messages as fast as the source takes
// them, against the same clients with no messages; then the messages per second the source
// handled against a bare Beast client that only receives and parses them with RapidJSON.
#include <rapidjson/document.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_clients.h"
#include "plugins/WebSocketQuill/tests/peer/websocket_peer.h"
#include "tests/e2e/quillan_server_harness.h"

namespace {

using namespace quillan;
using bench::Clock;
namespace beast = boost::beast;
namespace net = boost::asio;

// A scoreboard-like JSON message of about 4 KiB.
std::string Message(int Sequence) {
  // The clock stays at 12:00, the value main polls for after it sends Message(0). The score wraps
  // at 100 while seq does not: Sequence 205 gives seq 205 and score 5.
  std::string text = R"({"game":{"clock":"12:00","seq":)" + std::to_string(Sequence) + R"(,"home":{"city":"Zürich","score":)" +
                     std::to_string(Sequence % 100) + R"(}},"players":[)";
  // The size is tested before each append, so the text ends with the first player that reaches
  // 4000 bytes, roughly a hundred of them. Player 15 gets pts 45 % 40 = 5 and reb 15 % 12 = 3.
  for (int i = 0; text.size() < 4000; ++i)
    text += (i ? "," : "") + std::string(R"({"n":"Player )") + std::to_string(i) + R"(","pts":)" +
            std::to_string(i * 3 % 40) + R"(,"reb":)" + std::to_string(i % 12) + "}";
  text += "]}";
  return text;
}

// Keeps the peer sending batches of messages until told to stop; counts what was written.
struct TFlood {
  // Held by reference and used from Thread, so the peer must outlive the flood.
  plugins::testing::TWebSocketPeer& Peer;
  std::atomic<bool> Running{true};
  std::atomic<long> Sent{0};
  std::thread Thread;
  explicit TFlood(plugins::testing::TWebSocketPeer& P) : Peer(P) {
    // Started in the constructor body, when the flags and counters the thread reads are already
    // initialised.
    Thread = std::thread([this] {
      // Built once, outside the loop, so the sending thread spends its time on sending. A batch
      // that fails ends the loop even while Running is still true.
      const std::string message = Message(1);
      while (Running && Peer.SendTextRepeated(message, 64)) Sent += 64;
    });
  }
  void Stop() {
    // Running is tested only between batches, so the join waits for the batch under way. The
    // joinable test lets the destructor call this again after an explicit Stop.
    Running = false;
    if (Thread.joinable()) Thread.join();
  }
  ~TFlood() { Stop(); }
};

// Counts the change pushes a logged-in client receives: one per message the source took.
struct TPushCounter {
  e2e::TProtocolClient Client;
  std::atomic<bool> Running{true};
  std::atomic<long> Pushes{0};
  std::thread Thread;
  explicit TPushCounter(std::uint16_t Port) : Client(Port) {
    // Sent before the thread starts; from then on only the thread uses Client, so it needs no
    // lock.
    Client.Send("<packet type=\"manager\"/>");
    Thread = std::thread([this] {
      std::string text;
      while (Running) {
        // A call that brings no text goes back to test Running, which lets Stop end the thread
        // when no pushes arrive.
        if (!Client.ReceiveText(text, 200)) continue;
        if (text.find("type=\"c\"") != std::string::npos) ++Pushes;
      }
    });
  }
  void Stop() {
    Running = false;
    if (Thread.joinable()) Thread.join();
  }
  ~TPushCounter() { Stop(); }
};

// The bare client: connects, then, while the peer floods it, receives for Seconds and parses
// each message; messages handled.
long BareClient(plugins::testing::TWebSocketPeer& Peer, double Seconds) {
  // The calls on the stream are blocking ones, so the io_context is never run.
  net::io_context io;
  beast::websocket::stream<net::ip::tcp::socket> ws(io);
  ws.next_layer().connect({net::ip::make_address("127.0.0.1"), Peer.Port()});
  ws.handshake("127.0.0.1:" + std::to_string(Peer.Port()), "/feed");
  // The flood starts only once the peer has the session, since its thread gives up at the first
  // failed batch.
  if (!Peer.WaitForOpenSessions(1)) return -1;
  TFlood flood(Peer);
  beast::flat_buffer buffer;
  long count = 0, parsed = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(Seconds);
  while (Clock::now() < end) {
    // Blocks until a whole message is in, so the deadline is tested between messages and the last
    // read may end a little after it.
    ws.read(buffer);
    const std::string text = beast::buffers_to_string(buffer.data());
    // read appends to the buffer; without this the next text would hold both messages and fail to
    // parse.
    buffer.consume(buffer.size());
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (!document.HasParseError() && document.IsObject()) ++parsed;
    ++count;
  }
  beast::error_code ignored;
  // Closed before the flood is stopped: nobody reads any more, and a batch blocked on a full
  // socket would keep Stop waiting in its join.
  ws.next_layer().close(ignored);
  flood.Stop();
  // A single message that did not parse as an object voids the whole run.
  return parsed == count ? count : -1;
}

void Print(const char* What, const bench::TLoadResult& R) {
  std::printf("%-22s %8ld requests %9.0f req/s  p50 %7.1f us  p99 %8.1f us  longest %7.2f ms%s\n", What, R.Requests,
              R.Rps, R.P50Us, R.P99Us, R.MaxUs / 1000, R.Failed || R.ConnectFailed ? "  (FAILED)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int clients = 16;
  plugins::testing::TWebSocketPeer peer;
  auto server = std::make_unique<e2e::TServerProcess>();
  if (server->Port() == 0) {
    std::fprintf(stderr, "websocket_source: the server did not start\n");
    return 1;
  }
  {
    // This scope ends the admin connection before the measured runs begin.
    e2e::TProtocolClient admin(server->Port());
    const std::string cfg = "<cfg><hostURL>" + peer.URL() + "</hostURL><dataFormat>2</dataFormat></cfg>";
    admin.Send("<packet type=\"add\" name=\"Feed\" factory=\"WebSocket Quillan Source\" cfg=\"" + e2e::Base64(cfg) +
               "\"/>");
    // Waits for the server's reply and for the source's own connection to the peer, because the
    // message sent next needs an open session.
    if (!admin.Expect("add") || !peer.WaitForOpenSessions(1)) {
      std::fprintf(stderr, "websocket_source: could not add the source\n%s", server->LogText().c_str());
      return 1;
    }
    peer.SendText(Message(0));
    for (int i = 0; i < 500 && e2e::GetText(admin, "Feed", "", "game", "clock") != "12:00"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> framed;
  // The angle brackets are escaped because these paths are pasted into XML attributes.
  const char* cells[][2] = {{"game", "clock"}, {"game\\home", "score"}, {"players&lt;7&gt;", "pts"},
                            {"players&lt;MAX&gt;", "n"}};
  for (const auto& cell : cells)
    framed.push_back(e2e::TProtocolClient::Frame(std::string("<packet type=\"gettext\" quill=\"Feed\" id=\"1\" t=\"\" c=\"") +
                                                 cell[0] + "\" r=\"" + cell[1] + "\"/>"));
  std::printf("%d clients, %.1f s per run, messages of %zu bytes\n", clients, seconds, Message(1).size());

  const bench::TLoadResult quiet = bench::RunClosedLoop(server->Port(), clients, framed, seconds);
  Print("no messages", quiet);

  TPushCounter pushes(server->Port());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long pushesBefore = pushes.Pushes;
  const auto floodStart = Clock::now();
  TFlood flood(peer);
  const bench::TLoadResult busy = bench::RunClosedLoop(server->Port(), clients, framed, seconds);
  const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
  // Read before the flood stops, so the count belongs to the time just measured and not to
  // messages handled while stopping.
  const long handled = pushes.Pushes - pushesBefore;
  flood.Stop();
  pushes.Stop();
  Print("flood of messages", busy);
  const double oursPerSecond = handled / floodSeconds;
  std::printf("source handled %ld messages (%.0f/s) while serving the requests\n", handled, oursPerSecond);

  // The bare client alone on the peer: the server and its source are gone.
  server.reset();
  // Waits up to about 2 s for the source's session to go; otherwise BareClient could take that old
  // session for its own.
  for (int i = 0; i < 200 && peer.OpenSessions() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const long bare = BareClient(peer, seconds);
  if (bare <= 0) {
    std::fprintf(stderr, "websocket_source: the bare client failed\n");
    return 1;
  }
  const double barePerSecond = bare / seconds;
  std::printf("bare Beast client + RapidJSON: %ld messages (%.0f/s)\n", bare, barePerSecond);

  const double p99Ratio = quiet.P99Us > 0 ? busy.P99Us / quiet.P99Us : 0;
  // Cost is the inverse of rate, so the bare rate goes on top: 60000/s bare against 30000/s for
  // the source gives 2.00.
  const double costRatio = oursPerSecond > 0 ? barePerSecond / oursPerSecond : 0;
  std::printf("\nrequest p99 flood / quiet:            %.2f  (aim: within 2x)\n", p99Ratio);
  std::printf("per-message cost source / bare client: %.2f  (aim: within 3x)\n", costRatio);
  // The two aims are only printed; failed requests decide the exit code here.
  return quiet.Failed || busy.Failed ? 1 : 0;
}
