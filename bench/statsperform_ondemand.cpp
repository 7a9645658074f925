// Values from an on-demand Stats Perform source whose one URL is cached, against the XML
// file source over the same document, in one run: the real server program, the fake signed
// API on loopback, 16 closed-loop "gettext" clients reading cells across the table. The
// aim is the cached source within 1.5 times the file source's request time. Then the same
// requests to a table-preset source whose preset is fetched every second, against one whose
// preset is never fetched again: the longest request should stay below one parse of the
// document (documents are parsed and freed outside the cache lock).
//
// Options: --seconds S per run (default 5), --clients N (default 16).

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/load_clients.h"
#include "foundation/xml_document.h"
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

// Each score is unique to its row, "S-0" to "S-149", so a reply can be matched to the row that was
// asked for.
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

// Sets up one server with four sources over the same document, then loads them one after another
// with the same cells, so that the figures differ by source and not by data.
int main(int argc, char** argv) {
  double seconds = 5;
  int clients = 16;
  // Options are read as name and value pairs; an unknown pair is skipped, and a last name without
  // a value is ignored.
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
  // The same document is served under two paths, /od for the on-demand source and /tp for the two
  // preset sources. The sources' URLs contain %table%, which "doc" fills in.
  if (api.Port() == 0 || !api.Set("/od/doc", {200, "OK", "text/xml", document}) ||
      !api.Set("/tp/doc", {200, "OK", "text/xml", document})) {
    std::fprintf(stderr, "statsperform_ondemand: the fake API did not start\n");
    return 1;
  }

  quillan::e2e::TServerProcess server;
  if (server.Port() == 0) {
    std::fprintf(stderr, "statsperform_ondemand: the server did not start\n%s", server.LogText().c_str());
    return 1;
  }
  {
    // The block ends the admin connection before anything is measured.
    quillan::plugins::testing::TProtocolClient admin(server.Port());
    // The source settings carry the secret in encrypted form, so it is encrypted here with the
    // plug-in's own key.
    const std::string secret = quillan::plugins::statsperform::EncryptSecret(
        "SECRET", quillan::plugins::statsperform::StatsPerformCryptKey());
    // The chain stops at the first step that fails, and its order matters: log in, add a source,
    // wait for the file source's first change. "Refreshed" and "Still" differ in one setting, the
    // preset's interval of 1 against 100000000, so a difference between them comes from the
    // refreshes. The on-demand source's large cachetimeout keeps its document cached through the
    // runs.
    if (!admin.Connected() || !admin.Login() ||
        !admin.AddSource("File", "XML Quillan Source", Cfg({{"xmlfilename", file}})) ||
        !admin.WaitForChange("File", "") ||
        !admin.AddSource("Stats", "Stats Perform API Quillan Source",
                         Cfg({{"url", api.URL("/od/%table%")}, {"ondemand", "1"}, {"interval", "0"},
                              {"cachetimeout", "100000000"}, {"apikey", "KEY"}, {"secret", secret}})) ||
        !admin.AddSource("Refreshed", "Stats Perform API Quillan Source",
                         Cfg({{"url", api.URL("/tp/%table%")}, {"usetables", "1"}, {"interval", "1000"},
                              {"apikey", "KEY"}, {"secret", secret}},
                             R"(<tablepresets><item name="doc" val="doc" interval="1"/></tablepresets>)")) ||
        !admin.AddSource("Still", "Stats Perform API Quillan Source",
                         Cfg({{"url", api.URL("/tp/%table%")}, {"usetables", "1"}, {"interval", "1000"},
                              {"apikey", "KEY"}, {"secret", secret}},
                             R"(<tablepresets><item name="doc" val="doc" interval="100000000"/></tablepresets>)"))) {
      std::fprintf(stderr, "statsperform_ondemand: could not add the sources\n%s", server.LogText().c_str());
      return 1;
    }
  }

  std::printf("%d clients, %.1f s per run, %zu rows\n", clients, seconds, kRows);
  double parseMs = 0;
  {
    const auto start = quillan::bench::Clock::now();
    auto doc = std::make_unique<quillan::foundation::TXMLUnicode>();
    doc->LoadFromBuffer(document.data(), document.size());
    // Freed inside the timed span, because a refresh has to free the replaced document as well as
    // parse the new one.
    doc.reset();
    parseMs = std::chrono::duration<double, std::milli>(quillan::bench::Clock::now() - start).count();
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the presets' first downloads
  TLoadResult results[4];
  // The order fixes the indexes used after the loop: 0 and 1 give the ratio, 2 and 3 the longest
  // requests.
  const char* names[4] = {"File", "Stats", "Still", "Refreshed"};
  for (int s = 0; s < 4; ++s) {
    std::vector<std::string> framed, expect;
    for (std::size_t k = 0; k < kRequests; ++k) {
      // 7919 and 150 share no factor, so any 150 consecutive requests touch every row once, but in
      // scattered order: k = 1 gives row 119 and k = 2 row 88.
      const std::size_t row = (k * 7919) % kRows;
      // The file source has no tables, so its t is empty; the others name "doc". Rows in the path
      // count from 1, so row 119 is asked for as row 120 and answers "S-119".
      framed.push_back(quillan::e2e::TProtocolClient::Frame(
          std::string(R"(<packet type="gettext" quill=")") + names[s] + R"(" id="1" t=")" + (s >= 1 ? "doc" : "") +
          R"(" c="row&lt;)" + std::to_string(row + 1) + R"(&gt;\score" r=""/>)"));
      // The quotes are part of the match; without them "S-11" would also be found in "S-119".
      expect.push_back("\"S-" + std::to_string(row) + "\"");
    }
    const auto check = [&](std::size_t Index, const std::string& Reply) {
      return Reply.find(expect[Index]) != std::string::npos;
    };
    {
      // One checked request goes first, so a source that isn't ready or answers wrongly ends the
      // program with its reply shown, not with a run full of bad replies. For the on-demand source
      // this also brings the document into the cache before the load.
      quillan::e2e::TProtocolClient probe(server.Port());
      std::string reply;
      if (!probe.SendRaw(framed[1]) || !probe.ReceiveText(reply, 10000) || !check(1, reply)) {
        std::fprintf(stderr, "statsperform_ondemand: unexpected reply from %s: %s\n", names[s], reply.c_str());
        return 1;
      }
    }
    // A warm-up whose result is dropped: a quarter of the run, at most one second, so 5 s gives 1
    // s and 2 s gives 0.5 s.
    quillan::bench::RunClosedLoop(server.Port(), clients, framed, std::min(1.0, seconds / 4), check);
    results[s] = quillan::bench::RunClosedLoop(server.Port(), clients, framed, seconds, check);
    Print(names[s], results[s]);
  }
  // With the same number of closed-loop clients, time per request is the inverse of the rate, so
  // the file source's rate goes on top: 30000 against 20000 requests a second is 1.5x. With no
  // requests served the ratio is 0.
  const double ratio = results[1].Rps > 0 ? results[0].Rps / results[1].Rps : 0;
  std::printf("cached on-demand source: %.2fx the XML file source's time per request (aim: within 1.5x)\n", ratio);
  std::printf("presets fetched every second: longest %.2f ms against %.2f ms without refreshes; one parse and free "
              "of the document takes %.2f ms here\n",
              results[3].MaxUs / 1000, results[2].MaxUs / 1000, parseMs);
  long bad = 0;
  // Wrong replies from any of the four runs make the exit code 1; a missed aim does not.
  for (const auto& r : results) bad += r.BadReplies;
  return bad == 0 ? 0 : 1;
}
