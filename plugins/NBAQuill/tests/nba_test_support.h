/*
 * The helpers here drive a test through files: Route writes the answers into a folder that the
 * service process is given at start, and Requests reads that process's log back from the same
 * folder. Certificates come from one per-process authority, and creating it also sets the
 * environment variable, so it has to exist before a client reads that variable. A watchdog thread
 * guards steps that could block for good. The remaining functions build response bodies and a
 * selection file by joining strings. They escape nothing, so arguments must already be valid XML
 * text.
 */
#pragma once

// What the NBA source's tests share: the fake REST service (a Python HTTPS child process
// on loopback with a certificate of a CA made at start-up, which SSL_CERT_FILE names) and
// the response layouts of the service.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "logcollector/engine/tests/peers.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/WebSocketQuill/tests/peer/test_pki.h"

namespace quillan::plugins::nba::testing {

namespace fs = std::filesystem;
using plugins::testing::TTempFolder;

// A file that is missing or cannot be opened gives an empty string, not an error, so callers see
// "no content" in both cases. Binary mode keeps line ends as they are on disk.
inline std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const std::string& Path, const std::string& Text) { plugins::testing::WriteByRename(Path, Text); }

// Ends the process when a step of a test runs longer than its limit: a call that never
// returns fails fast, naming the step it hung in, instead of holding the test run up.
class TStepWatchdog {
 public:
  explicit TStepWatchdog(std::chrono::milliseconds Limit) : FLimit(Limit) {
    // The thread starts in the constructor body, when all members are already initialised. Started
    // from an initialiser, it could read members declared after it too early.
    FThread = std::thread([this] {
      std::unique_lock lock(FLock);
      while (!FDone) {
        // Step moves the deadline without waking this thread. With a limit of 5000 ms and a new
        // step at 3000 ms, the wait ends at 5000, sees the deadline at 8000 and goes back to
        // sleep. The second look at the clock is what tells an old deadline from a real hang.
        if (FWake.wait_until(lock, FDeadline) == std::cv_status::timeout && !FDone &&
            std::chrono::steady_clock::now() >= FDeadline) {
          std::fprintf(stderr, "Hung for more than %lld ms in the step \"%s\"\n",
                       static_cast<long long>(FLimit.count()), FStep.c_str());
          std::fflush(stderr);
          // Ending the process this way runs no destructors, so it works even while the hung
          // thread still holds locks or objects.
          std::abort();
        }
      }
    });
  }
  ~TStepWatchdog() {
    {
      // The flag changes under the lock, so the thread cannot miss it between testing FDone and
      // starting to wait. The block then releases the lock, because the thread needs it to leave
      // its wait and join would otherwise block.
      std::lock_guard lock(FLock);
      FDone = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  TStepWatchdog(const TStepWatchdog&) = delete;
  TStepWatchdog& operator=(const TStepWatchdog&) = delete;
  // A new step, with the whole limit before it.
  void Step(const std::string& Name) {
    std::lock_guard lock(FLock);
    FStep = Name;
    FDeadline = std::chrono::steady_clock::now() + FLimit;
  }

 private:
  const std::chrono::milliseconds FLimit;
  std::mutex FLock;
  std::condition_variable FWake;
  std::string FStep = "start";
  // The initial value uses FLimit, which must therefore stay declared above this field.
  std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::now() + FLimit;
  bool FDone = false;
  std::thread FThread;
};

// The certificates: one CA per test process; SSL_CERT_FILE names it.
class TTestCA {
 public:
  // The server certificate covers the host name and the loopback address, so a client may connect
  // by either one. The last argument of setenv replaces a value that is already in the
  // environment.
  TTestCA() {
    const auto pki = plugins::testing::MakeTestPKI({"DNS:localhost", "IP:127.0.0.1"});
    WriteText(FFolder.File("ca.pem"), pki.CACertificate);
    WriteText(FFolder.File("cert.pem"), pki.ServerCertificate);
    WriteText(FFolder.File("key.pem"), pki.ServerKey);
    setenv("SSL_CERT_FILE", FFolder.File("ca.pem").c_str(), 1);
  }
  std::string File(const std::string& Name) const { return FFolder.File(Name); }
  // Created on the first call and kept until the process exits, so the certificate files stay
  // readable for each test that runs after it.
  static TTestCA& Instance() {
    static TTestCA ca;
    return ca;
  }

 private:
  TTempFolder FFolder;
};

// One line of the request log, which is a JSON object with the members path, rawpath, key and
// query.
struct TRequestSeen {
  std::string Path, RawPath, Key;
  boost::json::object Query;
};

class TFakeNBAService {
 public:
  // OtherCA: serve a certificate of a CA the client does not trust.
  explicit TFakeNBAService(bool OtherCA = false)
      : FCerts(OtherCA ? MakeOther() : std::make_pair(TTestCA::Instance().File("cert.pem"), TTestCA::Instance().File("key.pem"))),
        FPeer({logcollector::testing::kPython,
               std::string(QUILLAN_SOURCE_DIR) + "/plugins/NBAQuill/tests/fake_nba_service.py", FRoot.File(""),
               FCerts.first, FCerts.second}) {}
  int Port() const { return FPeer.Port(); }

  // Adds a route or replaces the one with the same path, then writes the whole table again, so
  // routes set earlier stay in force.
  void Route(const std::string& Path, const std::string& Body, int Status = 200, double Delay = 0) {
    FRoutes[Path] = {{"status", Status}, {"body", Body}, {"delay", Delay}};
    WriteText(FRoot.File("routes.json"), boost::json::serialize(FRoutes));
  }
  // Reads the log afresh on each call, so the result holds what was logged up to that moment. No
  // log file yet means an empty result.
  std::vector<TRequestSeen> Requests() const {
    std::vector<TRequestSeen> seen;
    std::istringstream in(ReadAll(FRoot.File("requests.log")));
    for (std::string line; std::getline(in, line);) {
      boost::system::error_code ec;
      const auto v = boost::json::parse(line, ec);
      // A line that does not parse, such as one cut off in the middle, is skipped. An object that
      // lacks one of the four members still makes at() throw.
      if (ec || !v.is_object()) continue;
      const auto& o = v.get_object();
      seen.push_back({std::string(o.at("path").as_string()), std::string(o.at("rawpath").as_string()),
                      std::string(o.at("key").as_string()), o.at("query").as_object()});
    }
    return seen;
  }
  // Compares the whole path exactly and keeps the order of the log.
  std::vector<TRequestSeen> RequestsTo(const std::string& Path) const {
    std::vector<TRequestSeen> out;
    for (auto& r : Requests())
      if (r.Path == Path) out.push_back(r);
    return out;
  }

 private:
  // The certificate carries the same names as the usual one, so a refusal is due to its issuer and
  // not to a name mismatch. The CA certificate of this set is written nowhere. This branch does
  // not create TTestCA, so SSL_CERT_FILE is set only if something else has done so.
  std::pair<std::string, std::string> MakeOther() {
    const auto pki = plugins::testing::MakeTestPKI({"DNS:localhost", "IP:127.0.0.1"});
    WriteText(FRoot.File("other_cert.pem"), pki.ServerCertificate);
    WriteText(FRoot.File("other_key.pem"), pki.ServerKey);
    return {FRoot.File("other_cert.pem"), FRoot.File("other_key.pem")};
  }

  // The order of the fields matters. MakeOther writes into FRoot while FCerts is initialised, and
  // FPeer needs both to start the process. Destruction runs the other way, so the process object
  // goes before its folder.
  TTempFolder FRoot;
  std::pair<std::string, std::string> FCerts;
  boost::json::object FRoutes;
  logcollector::testing::TPeer FPeer;
};

// An XML response: meta (when Limit >= 0) and data with the records.
inline std::string XmlPage(const std::string& Records, int Limit = -1, int Count = -1) {
  std::string meta;
  // A limit of 0 still writes the meta element; only a negative one leaves it out. XmlPage(r, 2,
  // 5) announces limit 2 and count 5, while XmlPage(r, 2) writes the default count of -1.
  if (Limit >= 0)
    meta = "<meta><limit>" + std::to_string(Limit) + "</limit><count>" + std::to_string(Count) + "</count></meta>";
  return "<response>" + meta + "<data>" + Records + "</data></response>";
}

// Conference, division, league code and season are the same for each team; only the four arguments
// tell records apart.
inline std::string TeamRecord(const std::string& ID, const std::string& City, const std::string& Name,
                              const std::string& Tricode) {
  return "<team><teamId>" + ID + "</teamId><teamCity>" + City + "</teamCity><teamName>" + Name +
         "</teamName><teamTricode>" + Tricode +
         "</teamTricode><conference>East</conference><division>Atlantic</division><leagueCode>00</leagueCode>"
         "<seasonId>2025</seasonId></team>";
}

// Pass something other than "1" as IsPlayer to get a person who is not marked as a player. The
// position is the same for all.
inline std::string PersonRecord(const std::string& ID, const std::string& Team, const std::string& First,
                                const std::string& Last, const std::string& Jersey, const std::string& IsPlayer = "1") {
  return "<person><personId>" + ID + "</personId><teamId>" + Team + "</teamId><firstName>" + First +
         "</firstName><familyName>" + Last + "</familyName><jerseyNum>" + Jersey +
         "</jerseyNum><position>G</position><isPlayer>" + IsPlayer + "</isPlayer></person>";
}

// The cities and the arena are fixed and do not follow the team IDs passed in.
inline std::string GameRecord(const std::string& ID, const std::string& Home, const std::string& Away,
                              const std::string& When) {
  return "<game><gameId>" + ID + "</gameId><homeId>" + Home + "</homeId><awayId>" + Away +
         "</awayId><homeTeam><teamCity>Boston</teamCity></homeTeam><awayTeam><teamCity>Miami</teamCity></awayTeam>"
         "<arena><arenaName>Garden</arenaName><arenaId>7</arenaId></arena><gameTimeLocal>" +
         When + "</gameTimeLocal><gameStatus>2</gameStatus><seasonType>Regular</seasonType></game>";
}

// Only the home team gets a fouls element, so the away side shows how a missing value is handled.
inline std::string ScoreboardBody(const std::string& GameID, int Home, int Away, const std::string& Clock) {
  return "<response><data><gameId>" + GameID + "</gameId><clock>" + Clock + "</clock><period>3</period>"
         "<status>Live</status><attendance>18000</attendance><homeTeam><score>" + std::to_string(Home) +
         "</score><fouls>4</fouls></homeTeam><awayTeam><score>" + std::to_string(Away) +
         "</score></awayTeam></data></response>";
}

// The selection file of a data folder.
inline void WriteSelection(const std::string& DataFolder, const std::string& League, const std::string& Season,
                           const std::string& Match, const std::string& Home, const std::string& Away) {
  // DataFolder must end with a separator because the name is appended directly: "/tmp/x/" leads to
  // "/tmp/x/Internal/config.xml".
  fs::create_directories(DataFolder + "Internal");
  WriteText(DataFolder + "Internal/config.xml",
            "<config><leagueID>" + League + "</leagueID><seasonID>" + Season + "</seasonID><matchID>" + Match +
                "</matchID><homeID>" + Home + "</homeID><awayID>" + Away +
                "</awayID><matchname>m</matchname><leaguename>NBA</leaguename><todayonly>1</todayonly>"
                "<statselect>0</statselect><playback></playback></config>");
}

// Today's date in local time with the given hour, so TodayAt(7) ends in "T07:00:00". The hour is
// not checked against a range.
inline std::string TodayAt(int Hour) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, Hour);
  return buf;
}

}  // namespace quillan::plugins::nba::testing
