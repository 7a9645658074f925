// Closed-loop request/reply load on voQuillanServer: "gettext" (one value) and a 100-cell "u",
// with 1, 16 and 256 concurrent loopback clients; the same client counts on redis-server with
// redis-benchmark (GET, and MGET of 100 keys for the batched case) as the reference. The
// values come from the XML file source (the plug-in users run), one element per value; the
// rows marked "test" read the same values from the test plug-in, whose data lock is exclusive.
//
// "fanout": 1,000 logged-in clients and one "c" push; the time from the first client's
// receipt to the last one's.
//
// Options: --seconds S per case (default 1.5), --clients 1,16,256,
// --cases gettext,u,gettext-test,u-test,fanout (the default; also ub-test), --fanout-clients N.

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/load_clients.h"
#include "tests/e2e/quillan_server_harness.h"

using namespace quillan::e2e;

namespace {

using TResult = quillan::bench::TLoadResult;

// N clients, each sending Request and waiting for its reply, for Seconds.
TResult RunQuillan(std::uint16_t Port, int Clients, const std::string& Request, const char* ReplyType,
                   double Seconds) {
  const TResult r = quillan::bench::RunClosedLoop(Port, Clients, {TProtocolClient::Frame(Request)}, Seconds);
  if (r.ConnectFailed) std::fprintf(stderr, "protocol_server: a client could not connect\n");
  if (r.Failed || r.ConnectFailed) std::fprintf(stderr, "protocol_server: a client failed (%s)\n", ReplyType);
  return r;
}

std::uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

std::string RunCommand(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// redis-benchmark's CSV: "test","rps","avg_latency_ms","min_latency_ms","p50_latency_ms","p95_latency_ms","p99_latency_ms","max_latency_ms"
TResult ParseRedis(const std::string& Csv) {
  TResult r;
  std::istringstream in(Csv);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.rfind("\"test\"", 0) == 0) continue;
    std::vector<std::string> fields;
    std::string field;
    std::istringstream l(line);
    while (std::getline(l, field, ',')) {
      field.erase(std::remove(field.begin(), field.end(), '"'), field.end());
      fields.push_back(field);
    }
    if (fields.size() < 7) continue;
    r.Rps = std::atof(fields[1].c_str());
    r.P50Us = std::atof(fields[4].c_str()) * 1000;
    r.P99Us = std::atof(fields[6].c_str()) * 1000;
  }
  return r;
}

// Aim: the ratio to reach, 0 for none.
void Print(const char* What, int Clients, const TResult& Ours, const TResult& Redis, const char* RedisWhat,
           double Aim) {
  const double ratio = Redis.Rps > 0 ? Ours.Rps / Redis.Rps : 0.0;
  std::printf("%-12s %4d clients  quillan %9.0f req/s  p50 %7.1f us  p99 %8.1f us | redis %-7s %9.0f req/s  p50 %7.1f us  p99 %8.1f us | ratio %.2f",
              What, Clients, Ours.Rps, Ours.P50Us, Ours.P99Us, RedisWhat, Redis.Rps, Redis.P50Us, Redis.P99Us, ratio);
  if (Aim > 0) std::printf("  aim >= %.1f %s", Aim, ratio >= Aim ? "met" : "MISSED");
  std::printf("\n");
  std::fflush(stdout);
}

// The aims of the request rows by client count.
double AimFor(const char* Case, int Clients) {
  const std::string c = Case;
  if (c == "gettext") return Clients == 1 ? 1.0 : Clients == 16 || Clients == 256 ? 2.0 : 0;
  if (c == "u") return Clients == 1 ? 0.9 : Clients == 16 || Clients == 256 ? 1.0 : 0;
  return 0;
}

// The XML file source's document: the values as elements c0..c99 of one root.
std::string ValuesDocument() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>\n";
  for (int i = 0; i < 100; ++i) xml += "<c" + std::to_string(i) + ">value " + std::to_string(i) + "</c" + std::to_string(i) + ">\n";
  return xml + "</data>\n";
}

// Adds a source of Factory through the protocol; true when the "add" reply says success.
bool AddSource(TProtocolClient& Admin, const std::string& Name, const std::string& Factory, const std::string& Cfg) {
  Admin.Send("<packet type=\"add\" name=\"" + Name + "\" factory=\"" + Factory + "\" cfg=\"" + Base64(Cfg) + "\"/>");
  for (int i = 0; i < 10; ++i) {
    Packet p = Admin.Receive();
    if (!p) return false;
    if (Attr(p, "type") == "add") return HasAttr(p, "success");
  }
  return false;
}

// Clients logged-in connections; Pushes "c" pushes, each started by a request to the test
// plug-in that reports a change. For each push, the time from the first client's receipt of
// it to the last one's (ms); empty when a client did not get one.
std::vector<double> MeasureFanOut(std::uint16_t Port, int Clients, int Pushes) {
  std::vector<std::unique_ptr<TProtocolClient>> clients;
  for (int i = 0; i < Clients; ++i) {
    auto c = std::make_unique<TProtocolClient>();
    if (!c->Connect(Port) || !c->Send("<packet type=\"manager\"/>")) return {};
    clients.push_back(std::move(c));
  }
  for (auto& c : clients) {
    if (!c->Expect("quills")) return {};
    fcntl(c->Handle(), F_SETFL, fcntl(c->Handle(), F_GETFL) | O_NONBLOCK);
  }
  // Receipt times: [push][client]; each client counts the "c" packets it has read.
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<Clock::time_point>> receipts(static_cast<size_t>(Pushes),
                                                       std::vector<Clock::time_point>(static_cast<size_t>(Clients)));
  std::vector<std::atomic<int>> received(static_cast<size_t>(Clients));
  std::atomic<bool> stop{false};
  // Enough readers that reading is not what the spread measures.
  constexpr int kReaders = 16;
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const int ep = epoll_create1(0);
      for (int i = r; i < Clients; i += kReaders) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = static_cast<std::uint32_t>(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, clients[static_cast<size_t>(i)]->Handle(), &ev);
      }
      std::vector<std::string> pending(static_cast<size_t>(Clients));
      epoll_event events[64];
      char buffer[4096];
      while (!stop) {
        const int n = epoll_wait(ep, events, 64, 20);
        const auto now = Clock::now();
        for (int e = 0; e < n; ++e) {
          const size_t i = events[e].data.u32;
          std::string& in = pending[i];
          // One read per readiness: what is left is reported again.
          const ssize_t got = recv(clients[i]->Handle(), buffer, sizeof buffer, 0);
          if (got > 0) in.append(buffer, static_cast<size_t>(got));
          // Whole messages: 8 hexadecimal digits, CR LF, the document.
          while (in.size() >= 10) {
            const size_t size = std::strtoul(in.substr(0, 8).c_str(), nullptr, 16);
            if (in.size() < 10 + size) break;
            if (in.compare(10, 16, "<packet type=\"c\"") == 0) {
              const int k = received[i].load();
              if (k < Pushes) receipts[static_cast<size_t>(k)][i] = now;
              received[i].store(k + 1);
            }
            in.erase(0, 10 + size);
          }
        }
      }
      close(ep);
    });
  }
  TProtocolClient admin(Port);
  std::vector<double> spreads;
  for (int k = 0; k < Pushes; ++k) {
    admin.Send(R"(<packet type="gettext" quill="Bench" id="3" t="#changed" c="t" r="r"/>)");
    admin.Expect("data");
    bool all = false;
    for (int wait = 0; wait < 5000 && !all; ++wait) {
      all = std::all_of(received.begin(), received.end(), [&](const std::atomic<int>& n) { return n.load() > k; });
      if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!all) break;
    const auto [first, last] = std::minmax_element(receipts[static_cast<size_t>(k)].begin(), receipts[static_cast<size_t>(k)].end());
    spreads.push_back(std::chrono::duration<double, std::milli>(*last - *first).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  for (auto& t : readers) t.join();
  return spreads;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.5;
  int fanOutClients = 1000;
  std::vector<int> clientCounts = {1, 16, 256};
  std::string cases = ",gettext,u,gettext-test,u-test,fanout,";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    if (arg == "--cases") cases = std::string(",") + argv[i + 1] + ",";
    if (arg == "--fanout-clients") fanOutClients = std::max(2, std::atoi(argv[i + 1]));
    if (arg == "--clients") {
      clientCounts.clear();
      std::istringstream in(argv[i + 1]);
      std::string n;
      while (std::getline(in, n, ',')) clientCounts.push_back(std::atoi(n.c_str()));
    }
  }
  signal(SIGPIPE, SIG_IGN);

  TServerProcess server;
  if (server.Port() == 0) {
    std::fprintf(stderr, "protocol_server: the server did not start\n%s", server.LogText().c_str());
    return 1;
  }
  const std::string valuesFile = server.Folder() + "/values.xml";
  std::ofstream(valuesFile) << ValuesDocument();
  std::vector<std::vector<std::string>> values;
  for (int i = 0; i < 100; ++i) values.push_back({"t", "c" + std::to_string(i), "r", "value " + std::to_string(i)});
  {
    TProtocolClient admin(server.Port());
    if (!AddSource(admin, "File", "XML Quillan Source", "<cfg><xmlfilename>" + XmlAttr(valuesFile) + "</xmlfilename></cfg>")) {
      std::fprintf(stderr, "protocol_server: could not add the file source\n");
      return 1;
    }
    // Without the plug-in's call journal, which a real source does not keep.
    if (!AddTestSource(admin, "Bench", TestQuillConfig(values, "<journal>0</journal>"))) {
      std::fprintf(stderr, "protocol_server: could not add the source\n");
      return 1;
    }
    // The same table from a source that takes its data lock once per batch (BeginUpdates)
    // instead of once per cell.
    if (!AddTestSource(admin, "BenchBatch", TestQuillConfig(values, "<journal>0</journal><batchlock>1</batchlock>"))) {
      std::fprintf(stderr, "protocol_server: could not add the source\n");
      return 1;
    }
    // The file is read on its own thread: wait until a value is served.
    bool served = false;
    for (int i = 0; i < 500 && !served; ++i) {
      served = GetText(admin, "File", "", "c7", "") == "value 7";
      if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!served) {
      std::fprintf(stderr, "protocol_server: the file source serves nothing\n%s", server.LogText().c_str());
      return 1;
    }
  }
  const auto uRequest = [](const std::string& Source, bool File) {
    std::string u = R"(<packet type="u" id="2"><l n=")" + Source + R"(">)";
    for (int i = 0; i < 100; ++i)
      u += File ? R"(<r t="" c="c)" + std::to_string(i) + R"(" r="" o=")" + std::to_string(i) + R"("/>)"
                : R"(<r t="t" c="c)" + std::to_string(i) + R"(" r="r" o=")" + std::to_string(i) + R"("/>)";
    return u + "</l></packet>";
  };
  struct TCase {
    const char* Name;   // in --cases
    const char* Label;  // printed
    std::string Request;
    bool Multi;  // compared with MGET of 100 keys, else GET
  };
  const std::vector<TCase> requestCases = {
      {"gettext", "gettext", R"(<packet type="gettext" quill="File" id="1" t="" c="c7" r=""/>)", false},
      {"u", "u x100", uRequest("File", true), true},
      {"gettext-test", "gettext test", R"(<packet type="gettext" quill="Bench" id="1" t="t" c="c7" r="r"/>)", false},
      {"u-test", "u x100 test", uRequest("Bench", false), true},
      {"ub-test", "u x100 bl", uRequest("BenchBatch", false), true},
  };

  // The reference: a private redis-server without persistence.
  const std::uint16_t redisPort = FreePort();
  const pid_t redis = fork();
  if (redis == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execlp("redis-server", "redis-server", "--port", std::to_string(redisPort).c_str(), "--save", "",
           "--appendonly", "no", "--bind", "127.0.0.1", "--maxclients", "1000", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string cli = "redis-cli -p " + std::to_string(redisPort);
  bool redisUp = false;
  for (int i = 0; i < 200 && !redisUp; ++i) {
    redisUp = RunCommand(cli + " ping 2>/dev/null").find("PONG") != std::string::npos;
    if (!redisUp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string mget = "MGET";
  if (redisUp) {
    RunCommand(cli + " set key:7 'value 7' >/dev/null");
    std::string mset = cli + " mset";
    for (int i = 0; i < 100; ++i) {
      mset += " key:" + std::to_string(i) + " v" + std::to_string(i);
      mget += " key:" + std::to_string(i);
    }
    RunCommand(mset + " >/dev/null");
  } else {
    std::fprintf(stderr, "protocol_server: redis-server is not available; the reference is left out\n");
  }

  const auto wanted = [&](const char* Case) { return cases.find(std::string(",") + Case + ",") != std::string::npos; };
  for (const TCase& c : requestCases) {
    if (!wanted(c.Name)) continue;
    for (int clients : clientCounts) {
      const TResult ours = RunQuillan(server.Port(), clients, c.Request, c.Multi ? "r" : "data", seconds);
      TResult ref;
      if (redisUp) {
        const long n = std::max<long>(ours.Requests, c.Multi ? 5000 : 20000);
        ref = ParseRedis(RunCommand("redis-benchmark -p " + std::to_string(redisPort) + " -c " + std::to_string(clients) +
                                    " -n " + std::to_string(n) + " --csv --precision 3 " +
                                    (c.Multi ? mget : std::string("GET key:7")) + " 2>/dev/null"));
      }
      Print(c.Label, clients, ours, ref, c.Multi ? "MGET100" : "GET", AimFor(c.Name, clients));
    }
  }
  if (redis > 0) {
    kill(redis, SIGTERM);
    waitpid(redis, nullptr, 0);
  }
  if (wanted("fanout")) {
    std::vector<double> spreads = MeasureFanOut(server.Port(), fanOutClients, 20);
    if (spreads.size() < 20) {
      std::printf("fanout       %4d clients  a client did not receive a push\n", fanOutClients);
    } else {
      std::sort(spreads.begin(), spreads.end());
      const double median = spreads[spreads.size() / 2];
      std::printf("fanout       %4d clients  first to last receipt of a \"c\" push: median %.2f ms, worst %.2f ms  aim <= 5 ms %s\n",
                  fanOutClients, median, spreads.back(), median <= 5.0 ? "met" : "MISSED");
    }
  }
  return 0;
}
