// One batch push: the message of 1000 fields built by batch output in XML and JSON, the
// same text built by peer libraries, and the message sent to loopback listeners.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "server/core/batch_output.h"

#ifdef QUILLAN_BENCH_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef QUILLAN_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif

using namespace quillan::server;

namespace {

// Each format benchmark makes one TBatchSetup, which fills the preferences with generated fields
// and starts a TBatchOutput, and then times BuildMessage alone. The peer benchmarks, compiled in
// only when their macro is defined, build a fresh document per iteration from the same FieldName
// and FieldValue. FanOut builds its message once and times SendToAll on a TBatchServer of its own.
// Registered names follow task/who, which is how RunWithRatios pairs our result with the peers.
constexpr int kFields = 1000;

std::string FieldName(int i) { return "field " + std::to_string(i); }
// Every tenth value, from i = 0, also carries a two-byte UTF-8 letter and markup characters, so
// escaping is part of the work: 10 gives "value 70" plus that tail, 11 gives plain "value 77".
std::string FieldValue(int i) { return "value " + std::to_string(i * 7) + (i % 10 == 0 ? " caf\xC3\xA9 <&>" : ""); }

// Batch output over fields that hold values and name no source, as after a first read.
struct TBatchSetup {
  explicit TBatchSetup(TDataFormat Format) : Server(Prefs) {
    Prefs.BatchProcessing = true;
    Prefs.BatchPortNum = 0;
    Prefs.BatchDataFormat = Format;
    Prefs.BatchProcessingInterval = 1000000000;
    for (int i = 0; i < kFields; ++i) {
      TQSBatchField* f = Prefs.BatchList.Add(0);
      f->FFieldName = FieldName(i);
      f->FValue = FieldValue(i);
    }
    Batch = std::make_unique<TBatchOutput>(Server, Prefs);
    Batch->StartBatch();
  }
  // Declaration order matters: Server and Batch are both constructed from Prefs, so Prefs comes
  // first and is destroyed last.
  TQuillanServerPreferences Prefs;
  TQuillServer Server;
  std::unique_ptr<TBatchOutput> Batch;
};

void Message(benchmark::State& State, TDataFormat Format) {
  TBatchSetup setup(Format);
  for (auto _ : State) benchmark::DoNotOptimize(setup.Batch->BuildMessage());
}
void Xml_ours(benchmark::State& State) { Message(State, ftXML); }
void Json_ours(benchmark::State& State) { Message(State, ftJSON); }
BENCHMARK(Xml_ours)->Name("BatchMessageXML/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Json_ours)->Name("BatchMessageJSON/ours")->Unit(benchmark::kMicrosecond);

#ifdef QUILLAN_BENCH_PUGIXML
struct TStringWriter : pugi::xml_writer {
  std::string Text;
  // The writer may be handed the document in several pieces, so each call appends.
  void write(const void* Data, size_t Size) override { Text.append(static_cast<const char*>(Data), Size); }
};
void Xml_pugixml(benchmark::State& State) {
  for (auto _ : State) {
    pugi::xml_document doc;
    auto items = doc.append_child("items");
    items.append_attribute("count") = kFields;
    for (int i = 0; i < kFields; ++i) {
      auto item = items.append_child("item");
      item.append_attribute("id") = i + 1;
      item.append_attribute("field") = FieldName(i).c_str();
      item.append_attribute("value") = FieldValue(i).c_str();
    }
    TStringWriter out;
    doc.save(out, "", pugi::format_raw);
    // The NUL needs push_back: as part of a string literal it would end the text and append
    // nothing.
    out.Text.push_back('\0');
    out.Text += "\r\n";
    benchmark::DoNotOptimize(out.Text);
  }
}
BENCHMARK(Xml_pugixml)->Name("BatchMessageXML/pugixml")->Unit(benchmark::kMicrosecond);
#endif

#ifdef QUILLAN_BENCH_NLOHMANN
void Json_nlohmann(benchmark::State& State) {
  for (auto _ : State) {
    nlohmann::ordered_json doc;
    doc["count"] = kFields;
    // The reference stays valid because no key is added to doc after "items"; ordered_json keeps
    // its members in a vector that may move when it grows.
    auto& items = doc["items"] = nlohmann::ordered_json::array();
    for (int i = 0; i < kFields; ++i)
      items.push_back({{"id", i + 1}, {"field", FieldName(i)}, {"value", FieldValue(i)}});
    std::string text = doc.dump(-1, ' ', true);
    text.push_back('\0');
    text += "\r\n";
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(Json_nlohmann)->Name("BatchMessageJSON/nlohmann-json")->Unit(benchmark::kMicrosecond);
#endif

// One message sent to N live listeners; each listener reads it whole between pushes (not
// timed), as listeners do between real intervals.
void FanOut(benchmark::State& State) {
  const int listeners = static_cast<int>(State.range(0));
  TBatchServer server;
  if (!server.Start(0)) {
    State.SkipWithError("cannot listen");
    return;
  }
  std::vector<int> sockets;
  for (int i = 0; i < listeners; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // Listeners read only after SendToAll returns, so the kernel must hold a whole message; the
    // size is set before connect because the TCP window scale is agreed in the handshake.
    const int size = 1 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    sockets.push_back(s);
  }
  // connect can return before the server has counted the client, so wait up to about 1 s (500
  // times 2 ms); if some are still uncounted, the first SendToAll below reports it.
  for (int i = 0; i < 500; ++i) {
    server.Lock();
    const int n = server.ClientCount();
    server.UnLock();
    if (n == listeners) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  TBatchSetup setup(ftXML);
  const auto message = std::make_shared<const std::string>(setup.Batch->BuildMessage());
  std::vector<char> buffer(message->size());
  for (auto _ : State) {
    if (server.SendToAll(message) != listeners) {
      State.SkipWithError("a listener fell behind");
      break;
    }
    State.PauseTiming();
    bool whole = true;
    for (int s : sockets) {
      size_t got = 0;
      // Asking only for the remaining bytes keeps the read inside this message. A 2 s silence, an
      // error or a close clears whole, which also skips the sockets left.
      while (got < message->size() && whole) {
        pollfd p{s, POLLIN, 0};
        const ssize_t n = poll(&p, 1, 2000) > 0 ? recv(s, buffer.data(), message->size() - got, 0) : -1;
        if (n <= 0) whole = false;
        else got += static_cast<size_t>(n);
      }
    }
    State.ResumeTiming();
    if (!whole) {
      State.SkipWithError("a listener did not receive the message whole");
      break;
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * listeners * message->size());
  for (int s : sockets) close(s);
  server.Stop();
}
// The listener count is part of the name because the reporter keys on the function name without
// its argument; under one shared name the last run would replace the others.
BENCHMARK(FanOut)->Name("BatchFanOut1/ours")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(FanOut)->Name("BatchFanOut8/ours")->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(FanOut)->Name("BatchFanOut32/ours")->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return quillan::bench::RunWithRatios(argc, argv); }
