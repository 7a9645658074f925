// Closed-loop request/reply load on voQuillanServer: "gettext" (one value) and a 100-cell "u",
// with 1, 16 and 256 concurrent loopback clients; the same client counts on redis-server
// (GET, and MGET of 100 keys for the batched case) as the reference. Both servers are driven
// by the same load client (bench/load_clients.h: the same threads, closed loop and system
// calls; only the wire differs), in interleaved rounds — ours, Redis, ours, Redis… — so a
// change in the machine's load falls on both; a row's ratio is the median of its rounds'
// ratios. The values come from the XML file source (the plug-in users run), one element per
// value; the rows marked "test" read the same values from the test plug-in, whose data lock
// is exclusive.
//
// "fanout": 1,000 logged-in clients and one "c" push; the time from the first client's
// receipt to the last one's.
//
// Options: --seconds S per server per round (default 0.5), --rounds N (default 5),
// --clients 1,16,256, --client-threads N (load threads; 0 gives each connection its own;
// default 0), --redis-client bench|redis-benchmark (default bench; redis-benchmark is the
// earlier reference, with its own single-threaded client),
// --cases gettext,u,gettext-test,u-test,fanout (the default; also ub-test), --fanout-clients N.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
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

// One server's run in a round, with the CPU its process used meanwhile.
struct TRound {
  TResult Load;
  double ServerCpuUs = 0;
};

// One server's rounds of a row: rates and latencies the median over the rounds, CPU per
// request over them all.
struct TRow {
  TResult Load;
  double ServerCpuUs = 0;  // per request
  double ClientCpuUs = 0;  // per request, 0 when not known
};

TRow Summarise(const std::vector<TRound>& Rounds) {
  TRow m;
  std::vector<TResult> loads;
  double server = 0;
  for (const TRound& r : Rounds) {
    loads.push_back(r.Load);
    server += r.ServerCpuUs;
  }
  m.Load = quillan::bench::MedianOfRuns(loads);
  if (m.Load.Requests > 0) {
    m.ServerCpuUs = server / static_cast<double>(m.Load.Requests);
    m.ClientCpuUs = m.Load.ClientCpuUs / static_cast<double>(m.Load.Requests);
  }
  return m;
}

// Ratios: ours / Redis of each round; the row's ratio is their median. Aim: the ratio to
// reach, 0 for none.
void Print(const char* What, int Clients, const TRow& Ours, const TRow& Redis, const char* RedisWhat,
           const std::vector<double>& Ratios, double Aim) {
  const double ratio = quillan::bench::Median(Ratios);
  const auto side = [](const TRow& R) {
    char text[160];
    std::snprintf(text, sizeof text, "%9.0f req/s  p50 %7.1f us  p99 %8.1f us  cpu %5.1f us/req", R.Load.Rps,
                  R.Load.P50Us, R.Load.P99Us, R.ServerCpuUs);
    return std::string(text);
  };
  std::printf("%-12s %4d clients  quillan %s | redis %-7s %s | ratio %.2f%s", What, Clients, side(Ours).c_str(),
              RedisWhat, side(Redis).c_str(), ratio, quillan::bench::RoundsRange(Ratios).c_str());
  if (Aim > 0) std::printf("  aim >= %.1f %s", Aim, ratio >= Aim ? "met" : "MISSED");
  std::printf("  [load client cpu %.1f / ", Ours.ClientCpuUs);
  if (Redis.ClientCpuUs > 0)
    std::printf("%.1f us/req]\n", Redis.ClientCpuUs);
  else
    std::printf("? us/req]\n");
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
  quillan::bench::TPushReceivers receivers(Pushes);
  for (int i = 0; i < Clients; ++i) {
    TProtocolClient c;
    if (!c.Connect(Port) || !c.Send("<packet type=\"manager\"/>")) return {};
    receivers.Add(c.Release());
  }
  for (int wait = 0; wait < 1000 && receivers.LoggedIn() < Clients; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (receivers.LoggedIn() < Clients) return {};
  TProtocolClient admin(Port);
  std::vector<double> spreads;
  for (int k = 0; k < Pushes; ++k) {
    const std::vector<int> before = receivers.PushCounts();
    admin.Send(R"(<packet type="gettext" quill="Bench" id="3" t="#changed" c="t" r="r"/>)");
    admin.Expect("data");
    if (!receivers.WaitForPush(before, std::chrono::seconds(5))) break;
    const auto [first, last] = receivers.PushSpan(before);
    spreads.push_back(std::chrono::duration<double, std::milli>(last - first).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return spreads;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0.5;
  int rounds = 5;
  int clientThreads = 0;
  bool redisBenchmark = false;
  int fanOutClients = 1000;
  std::vector<int> clientCounts = {1, 16, 256};
  std::string cases = ",gettext,u,gettext-test,u-test,fanout,";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::max(0.05, std::atof(argv[i + 1]));
    if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--client-threads") clientThreads = std::max(0, std::atoi(argv[i + 1]));
    if (arg == "--redis-client") redisBenchmark = std::string(argv[i + 1]) == "redis-benchmark";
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
  const auto isRespReply = [](std::size_t, const std::string& Reply) { return !Reply.empty() && Reply[0] != '-'; };
  // The same values as the file source's, so the replies are alike in size.
  std::vector<std::string> mset = {"MSET"}, mget = {"MGET"};
  std::string mgetArgs;
  for (int i = 0; i < 100; ++i) {
    mset.push_back("key:" + std::to_string(i));
    mset.push_back("value " + std::to_string(i));
    mget.push_back("key:" + std::to_string(i));
    mgetArgs += " key:" + std::to_string(i);
  }
  if (redisUp) {
    quillan::bench::TClosedLoop setter(redisPort, 1, 1, quillan::bench::kRespWire);
    const TResult set = setter.Run({quillan::bench::RespCommand(mset)}, 0.001, isRespReply);
    redisUp = set.Requests > 0 && !set.Failed && set.BadReplies == 0;
  }
  if (!redisUp) std::fprintf(stderr, "protocol_server: redis-server is not available; the reference is left out\n");
  const std::vector<std::string> redisGet = {quillan::bench::RespCommand({"GET", "key:7"})};
  const std::vector<std::string> redisMget = {quillan::bench::RespCommand(mget)};

  std::printf("load client: %s; redis client: %s; %d interleaved rounds of %.2f s per server, ratio = median of the rounds' ratios (range)\n",
              clientThreads == 0 ? "a thread per connection blocking in recv"
                                 : ("each of " + std::to_string(clientThreads) + " threads waits in epoll on its share of the connections").c_str(),
              redisBenchmark ? "redis-benchmark (its own client, one thread)" : "the same load client speaking RESP",
              rounds, seconds);
  std::fflush(stdout);
  const auto wanted = [&](const char* Case) { return cases.find(std::string(",") + Case + ",") != std::string::npos; };
  for (const TCase& c : requestCases) {
    if (!wanted(c.Name)) continue;
    const std::vector<std::string> ourRequest = {TProtocolClient::Frame(c.Request)};
    for (int clients : clientCounts) {
      // Both connection sets stay open through the rounds; the idle one costs neither server.
      quillan::bench::TClosedLoop ours(server.Port(), clients, clientThreads);
      std::unique_ptr<quillan::bench::TClosedLoop> theirs;
      if (redisUp && !redisBenchmark)
        theirs = std::make_unique<quillan::bench::TClosedLoop>(redisPort, clients, clientThreads, quillan::bench::kRespWire);
      const std::vector<std::string>& redisRequest = c.Multi ? redisMget : redisGet;
      // Warm: the server's threads, caches and both sides' buffers.
      ours.Run(ourRequest, std::min(seconds, 0.2));
      if (theirs) theirs->Run(redisRequest, std::min(seconds, 0.2));
      std::vector<TRound> ourRounds, redisRounds;
      std::vector<double> ratios;
      bool failed = !ours.Connected() || (theirs && !theirs->Connected());
      for (int round = 0; round < rounds && !failed; ++round) {
        TRound o, r;
        double cpu = quillan::bench::ProcessCpuSeconds(server.Pid());
        o.Load = ours.Run(ourRequest, seconds);
        o.ServerCpuUs = (quillan::bench::ProcessCpuSeconds(server.Pid()) - cpu) * 1e6;
        cpu = quillan::bench::ProcessCpuSeconds(redis);
        if (theirs) {
          r.Load = theirs->Run(redisRequest, seconds, isRespReply);
          failed |= r.Load.Failed || r.Load.BadReplies > 0;
        } else if (redisUp) {
          const long n = std::max<long>(o.Load.Requests, c.Multi ? 2000 : 5000);
          r.Load = ParseRedis(RunCommand("redis-benchmark -p " + std::to_string(redisPort) + " -c " + std::to_string(clients) +
                                    " -n " + std::to_string(n) + " --csv --precision 3 " +
                                    (c.Multi ? "MGET" + mgetArgs : std::string("GET key:7")) + " 2>/dev/null"));
          r.Load.Requests = n;
        }
        r.ServerCpuUs = (quillan::bench::ProcessCpuSeconds(redis) - cpu) * 1e6;
        failed |= o.Load.Failed;
        ourRounds.push_back(o);
        redisRounds.push_back(r);
        if (r.Load.Rps > 0) ratios.push_back(o.Load.Rps / r.Load.Rps);
      }
      if (failed) std::fprintf(stderr, "protocol_server: a client failed or could not connect (%s, %d clients)\n", c.Label, clients);
      Print(c.Label, clients, Summarise(ourRounds), Summarise(redisRounds), c.Multi ? "MGET100" : "GET", ratios,
            AimFor(c.Name, clients));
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
