// Many logged-in clients and a file rewrite: the real server program with the XML file source,
// N loopback connections logged in as managers (default 10,000, as far as this machine's
// limits allow), and rewrites of the watched file. Every client is to get the "c" push of
// each rewrite. Printed per rewrite: how many clients got it, the time from the write to the
// first and to the last receipt, and first to last; and the server's threads and resident
// memory, idle and with the clients.
//
// The server is started with this process's descriptor limits (it raises its soft limit to
// the hard one); each connection costs it one descriptor and two threads (reader and
// writer), and this process one descriptor. What the limits leave is printed and used.
//
// Options: --clients N (default 10000), --rewrites N (default 3).

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_clients.h"
#include "platform/descriptor_limit.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

using quillan::bench::Clock;
using quillan::plugins::testing::Cfg;
using quillan::plugins::testing::WriteInPlace;

namespace {

constexpr const char* kSource = "Live";
// Descriptors and tasks left to everything else on the machine and in both processes.
constexpr long kDescriptorMargin = 200;
constexpr long kTaskMargin = 2000;

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// A field of /proc/Pid/status ("Threads", "VmRSS"), as its first number.
long StatusField(pid_t Pid, const std::string& Name) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(Name + ":", 0) == 0) return std::atol(line.c_str() + Name.size() + 1);
  return 0;
}

long ReadNumber(const char* Path) {
  long value = 0;
  std::ifstream(Path) >> value;
  return value;
}

// Tasks (threads) running on the machine now: the total after the slash of /proc/loadavg.
long TasksInUse() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c, tasks;
  in >> a >> b >> c >> tasks;
  const std::size_t slash = tasks.find('/');
  return slash == std::string::npos ? 0 : std::atol(tasks.c_str() + slash + 1);
}

void PrintServer(const char* When, pid_t Pid) {
  std::printf("  server %-18s threads %6ld  RSS %7.1f MB\n", When, StatusField(Pid, "Threads"),
              static_cast<double>(StatusField(Pid, "VmRSS")) / 1024.0);
}

std::string Document(int Version) { return "<v>" + std::to_string(Version) + "</v>"; }

}  // namespace

int main(int argc, char** argv) {
  long wanted = 10000;
  int rewrites = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--clients") wanted = std::max(1L, std::atol(argv[i + 1]));
    if (arg == "--rewrites") rewrites = std::max(1, std::atoi(argv[i + 1]));
  }
  signal(SIGPIPE, SIG_IGN);

  // What the machine allows: this process holds a descriptor per client, the server one too
  // (under its reserve), and two threads per client.
  const quillan::platform::TDescriptorLimit own = quillan::platform::RaiseDescriptorLimit();
  const long descriptors = static_cast<long>(own.Soft);
  const long serverClients = descriptors - static_cast<long>(quillan::platform::DescriptorReserve(own.Soft)) - kDescriptorMargin;
  const long taskLimit = std::min(ReadNumber("/proc/sys/kernel/threads-max"), ReadNumber("/proc/sys/kernel/pid_max"));
  const long tasksFree = taskLimit - TasksInUse() - kTaskMargin;
  const long clients = std::max(1L, std::min({wanted, descriptors - kDescriptorMargin, serverClients, tasksFree / 2}));
  std::printf("many_clients: %ld clients asked, %ld run; limits here: descriptors %ld (the server keeps %lu), "
              "tasks %ld with %ld in use\n",
              wanted, clients, descriptors, static_cast<unsigned long>(quillan::platform::DescriptorReserve(own.Soft)),
              taskLimit, TasksInUse());
  std::fflush(stdout);

  quillan::e2e::TServerProcess server;
  if (server.Port() == 0) {
    std::fprintf(stderr, "many_clients: the server did not start\n%s", server.LogText().c_str());
    return 1;
  }
  const std::string file = server.Folder() + "/live.xml";
  WriteInPlace(file, Document(0));
  quillan::plugins::testing::TProtocolClient admin(server.Port());
  if (!admin.AddSource(kSource, "XML Quillan Source", Cfg({{"xmlfilename", file}}))) {
    std::fprintf(stderr, "many_clients: could not add the file source\n");
    return 1;
  }
  for (int i = 0; i < 500 && admin.GetText(kSource, R"(t="" c="" r="")") != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  PrintServer("idle", server.Pid());

  // Connected in steps, so that the queue of connections waiting to be accepted never
  // overflows (a dropped handshake is retried only after a second).
  // A rewrite in place may be seen as more than one change, each pushed.
  quillan::bench::TPushReceivers receivers(4 * rewrites + 4);
  const Clock::time_point connectStart = Clock::now();
  int connectFailures = 0;
  for (long i = 0; i < clients; ++i) {
    quillan::e2e::TProtocolClient c;
    if (!c.Connect(server.Port()) || !c.Send(R"(<packet type="manager"/>)")) {
      if (++connectFailures == 10) break;
      continue;
    }
    receivers.Add(c.Release());
    if (i % 256 == 255) {
      for (int wait = 0; wait < 3000 && receivers.LoggedIn() + receivers.Closed() < receivers.Count() - 1024; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  for (int wait = 0; wait < 12000 && receivers.LoggedIn() + receivers.Closed() < receivers.Count(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int loggedIn = receivers.LoggedIn();
  std::printf("  %d of %ld clients logged in in %.1f s (%d closed by the server, %d connects failed)\n", loggedIn,
              clients, Ms(Clock::now() - connectStart) / 1000, receivers.Closed(), connectFailures);
  PrintServer("with the clients", server.Pid());

  bool every = loggedIn == clients;
  for (int k = 0; k < rewrites; ++k) {
    // The pushes of the previous rewrite are all in.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<int> before = receivers.PushCounts();
    const Clock::time_point write = Clock::now();
    WriteInPlace(file, Document(k + 1));
    const bool all = receivers.WaitForPush(before, std::chrono::seconds(60));
    const auto [first, last] = receivers.PushSpan(before);
    const int got = receivers.PushedTo(before);
    every = every && all;
    if (got == 0) {
      std::printf("  rewrite %d: no client got its \"c\"\n", k + 1);
      continue;
    }
    std::printf("  rewrite %d: %d of %d clients got their \"c\"; write to first %.1f ms, to last %.1f ms; "
                "first to last %.1f ms\n",
                k + 1, got, loggedIn, Ms(first - write), Ms(last - write), Ms(last - first));
  }
  std::printf("many_clients %6ld clients  aim: every client logged in and got every \"c\": %s\n", clients,
              every ? "met" : "MISSED");
  std::fflush(stdout);
  const std::string log = server.LogText();
  for (const char* line : {"Open descriptors: ", "refused: ", "Exception while starting the client", "Error opening"}) {
    const std::size_t at = log.find(line);
    if (at == std::string::npos) continue;
    const std::size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    std::printf("  server log: %s\n", log.substr(start, log.find('\n', at) - start).c_str());
  }
  return 0;
}
