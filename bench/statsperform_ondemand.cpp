// Values from an on-demand Stats Perform source whose one URL is cached, against the XML
// file source over the same document, in one run: the real server program, the fake signed
// API on loopback, 16 closed-loop "gettext" clients reading cells across the table. The
// aim is the cached source within 1.5 times the file source's request time.
//
// Options: --seconds S per run (default 5), --clients N (default 16).

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/load_clients.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/StatsPerformQuill/statsperform_settings.h"
#include "plugins/StatsPerformQuill/tests/stats_server.h"

using quillan::bench::TLoadResult;
using quillan::plugins::testing::Cfg;
using quillan::plugins::testing::TTempFolder;
using quillan::plugins::testing::WriteInPlace;

namespace {

constexpr std::size_t kRows = 150;
constexpr std::size_t kRequests = 1024;

std::string TableDocument() {
  std::string xml = "<table>";
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    xml += "<row id=\"" + n + "\"><name>Runner " + n + "</name><score>S-" + n + "</score></row>";
  }
  return xml + "</table>";
}

void Print(const char* What, const TLoadResult& R) {
  std::printf("%-14s requests %8ld  %9.0f req/s  p50 %7.1f us  p99 %8.1f us  longest %8.2f ms  bad replies %ld%s\n",
              What, R.Requests, R.Rps, R.P50Us, R.P99Us, R.MaxUs / 1000, R.BadReplies,
              R.Failed || R.ConnectFailed ? "  (a client failed)" : "");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  int clients = 16;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::max(0.5, std::atof(argv[i + 1]));
    if (arg == "--clients") clients = std::max(1, std::atoi(argv[i + 1]));
  }
  signal(SIGPIPE, SIG_IGN);

  const std::string document = TableDocument();
  TTempFolder dir;
  const std::string file = dir.File("table.xml");
  WriteInPlace(file, document);
  quillan::plugins::statsperform::testing::TStatsServer api;
  if (api.Port() == 0 || !api.Set("/od/doc", {200, "OK", "text/xml", document})) {
    std::fprintf(stderr, "statsperform_ondemand: the fake API did not start\n");
    return 1;
  }

  quillan::e2e::TServerProcess server;
  if (server.Port() == 0) {
    std::fprintf(stderr, "statsperform_ondemand: the server did not start\n%s", server.LogText().c_str());
    return 1;
  }
  {
    quillan::plugins::testing::TProtocolClient admin(server.Port());
    const std::string secret = quillan::plugins::statsperform::EncryptSecret(
        "SECRET", quillan::plugins::statsperform::StatsPerformCryptKey());
    if (!admin.Connected() || !admin.Login() ||
        !admin.AddSource("File", "XML Quillan Source", Cfg({{"xmlfilename", file}})) ||
        !admin.WaitForChange("File", "") ||
        !admin.AddSource("Stats", "Stats Perform API Quillan Source",
                         Cfg({{"url", api.URL("/od/%table%")}, {"ondemand", "1"}, {"interval", "0"},
                              {"cachetimeout", "100000000"}, {"apikey", "KEY"}, {"secret", secret}}))) {
      std::fprintf(stderr, "statsperform_ondemand: could not add the sources\n%s", server.LogText().c_str());
      return 1;
    }
  }

  std::printf("%d clients, %.1f s per run, %zu rows\n", clients, seconds, kRows);
  TLoadResult results[2];
  const char* names[2] = {"File", "Stats"};
  for (int s = 0; s < 2; ++s) {
    std::vector<std::string> framed, expect;
    for (std::size_t k = 0; k < kRequests; ++k) {
      const std::size_t row = (k * 7919) % kRows;
      framed.push_back(quillan::e2e::TProtocolClient::Frame(
          std::string(R"(<packet type="gettext" quill=")") + names[s] + R"(" id="1" t=")" + (s == 1 ? "doc" : "") +
          R"(" c="row&lt;)" + std::to_string(row + 1) + R"(&gt;\score" r=""/>)"));
      expect.push_back("\"S-" + std::to_string(row) + "\"");
    }
    const auto check = [&](std::size_t Index, const std::string& Reply) {
      return Reply.find(expect[Index]) != std::string::npos;
    };
    {
      quillan::e2e::TProtocolClient probe(server.Port());
      std::string reply;
      if (!probe.SendRaw(framed[1]) || !probe.ReceiveText(reply, 10000) || !check(1, reply)) {
        std::fprintf(stderr, "statsperform_ondemand: unexpected reply from %s: %s\n", names[s], reply.c_str());
        return 1;
      }
    }
    quillan::bench::RunClosedLoop(server.Port(), clients, framed, std::min(1.0, seconds / 4), check);
    results[s] = quillan::bench::RunClosedLoop(server.Port(), clients, framed, seconds, check);
    Print(names[s], results[s]);
  }
  const double ratio = results[1].Rps > 0 ? results[0].Rps / results[1].Rps : 0;
  std::printf("cached on-demand source: %.2fx the XML file source's time per request (aim: within 1.5x)\n", ratio);
  return results[0].BadReplies + results[1].BadReplies == 0 ? 0 : 1;
}
