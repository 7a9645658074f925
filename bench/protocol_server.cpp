// Closed-loop request/reply load on voQuillanServer: "gettext" (one value) and a 100-cell "u",
// with 1, 16 and 256 concurrent loopback clients; the same client counts on redis-server with
// redis-benchmark (GET, and MGET of 100 keys for the batched case) as the reference.
//
// "ub" is the batched request to a source that locks once per batch ("u x100 bl").
//
// Options: --seconds S per case (default 1.5), --clients 1,16,256, --cases gettext,u,ub.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

void Print(const char* What, int Clients, const TResult& Ours, const TResult& Redis, const char* RedisWhat) {
  std::printf("%-10s %4d clients  quillan %9.0f req/s  p50 %7.1f us  p99 %8.1f us | redis %-6s %9.0f req/s  p50 %7.1f us  p99 %8.1f us | ratio %.2f\n",
              What, Clients, Ours.Rps, Ours.P50Us, Ours.P99Us, RedisWhat, Redis.Rps, Redis.P50Us, Redis.P99Us,
              Redis.Rps > 0 ? Ours.Rps / Redis.Rps : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.5;
  std::vector<int> clientCounts = {1, 16, 256};
  std::string cases = ",gettext,u,ub,";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    if (arg == "--cases") cases = std::string(",") + argv[i + 1] + ",";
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
  std::vector<std::vector<std::string>> values;
  for (int i = 0; i < 100; ++i) values.push_back({"t", "c" + std::to_string(i), "r", "value " + std::to_string(i)});
  {
    TProtocolClient admin(server.Port());
    // Without the plug-in's call journal, which a real source does not keep.
    if (!AddTestSource(admin, "Bench", TestQuillConfig(values, "<journal>0</journal>"))) {
      std::fprintf(stderr, "protocol_server: could not add the source\n");
      return 1;
    }
    // The same table from a source that takes its data lock once per batch (BeginUpdates)
    // instead of once per cell: what is left is the server's own cost.
    if (!AddTestSource(admin, "BenchBatch", TestQuillConfig(values, "<journal>0</journal><batchlock>1</batchlock>"))) {
      std::fprintf(stderr, "protocol_server: could not add the source\n");
      return 1;
    }
  }
  const std::string gettext = R"(<packet type="gettext" quill="Bench" id="1" t="t" c="c7" r="r"/>)";
  std::string u = R"(<packet type="u" id="2"><l n="Bench">)";
  for (int i = 0; i < 100; ++i) u += R"(<r t="t" c="c)" + std::to_string(i) + R"(" r="r" o=")" + std::to_string(i) + R"("/>)";
  u += "</l></packet>";
  std::string ub = u;
  const std::string_view source = R"(n="Bench")";
  ub.replace(ub.find(source), source.size(), R"(n="BenchBatch")");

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
  for (int clients : clientCounts) {
    if (!wanted("gettext")) break;
    const TResult ours = RunQuillan(server.Port(), clients, gettext, "data", seconds);
    TResult ref;
    if (redisUp) {
      const long n = std::max<long>(ours.Requests, 20000);
      ref = ParseRedis(RunCommand("redis-benchmark -p " + std::to_string(redisPort) + " -c " + std::to_string(clients) +
                                  " -n " + std::to_string(n) + " --csv --precision 3 GET key:7 2>/dev/null"));
    }
    Print("gettext", clients, ours, ref, "GET");
  }
  for (int clients : clientCounts) {
    if (!wanted("u")) break;
    const TResult ours = RunQuillan(server.Port(), clients, u, "r", seconds);
    TResult ref;
    if (redisUp) {
      const long n = std::max<long>(ours.Requests, 5000);
      ref = ParseRedis(RunCommand("redis-benchmark -p " + std::to_string(redisPort) + " -c " + std::to_string(clients) +
                                  " -n " + std::to_string(n) + " --csv --precision 3 " + mget + " 2>/dev/null"));
    }
    Print("u x100", clients, ours, ref, "MGET100");
  }
  for (int clients : clientCounts) {
    if (!wanted("ub")) break;
    const TResult ours = RunQuillan(server.Port(), clients, ub, "r", seconds);
    TResult ref;
    if (redisUp) {
      const long n = std::max<long>(ours.Requests, 5000);
      ref = ParseRedis(RunCommand("redis-benchmark -p " + std::to_string(redisPort) + " -c " + std::to_string(clients) +
                                  " -n " + std::to_string(n) + " --csv --precision 3 " + mget + " 2>/dev/null"));
    }
    Print("u x100 bl", clients, ours, ref, "MGET100");
  }
  if (redis > 0) {
    kill(redis, SIGTERM);
    waitpid(redis, nullptr, 0);
  }
  return 0;
}
