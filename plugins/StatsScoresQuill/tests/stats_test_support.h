#pragma once

// What the scores source's tests share: the fake file service (a Python child process on
// loopback serving a folder the test fills), feed files built from short descriptions,
// and a fixed "now".

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/xml_conversions.h"
#include "logcollector/engine/tests/peers.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/StatsScoresQuill/stats_engine.h"

namespace quillan::plugins::stats::testing {

namespace fs = std::filesystem;
using plugins::testing::TTempFolder;

inline foundation::TDateTime At(int Y, int M, int D, int H = 0, int N = 0) {
  foundation::TDateTime value = 0;
  foundation::TryEncodeDateTime(Y, M, D, H, N, 0, 0, value);
  return value;
}

// 2026-03-10 12:00, the machine's local "now" of the tests.
inline foundation::TDateTime TestNow() { return At(2026, 3, 10, 12, 0); }

// A settings element with these children (name, text).
inline plugins::testing::TSettingsSpec SettingsOf(std::vector<std::pair<std::string, std::string>> Elements) {
  plugins::testing::TSettingsSpec spec;
  spec.Elements = std::move(Elements);
  return spec;
}

inline std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fake service: files under Folder()/files, answers scripted by control.json.
class TFakeService {
 public:
  TFakeService(const std::string& User = "scores", const std::string& Password = "s\xC3\xA9same")
      : FPeer({logcollector::testing::kPython,
               std::string(QUILLAN_SOURCE_DIR) + "/plugins/StatsScoresQuill/tests/fake_stats_service.py",
               FRoot.File(""), User, Password}) {
    fs::create_directories(FRoot.File("files"));
  }
  int Port() const { return FPeer.Port(); }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/feed/"; }
  void Put(const std::string& Name, const std::string& Text) {
    plugins::testing::WriteByRename(FRoot.File("files/" + Name), Text);
  }
  void Control(const std::string& Json) { plugins::testing::WriteByRename(FRoot.File("control.json"), Json); }
  // Request lines: "<path> <auth ok> <header>".
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(FRoot.File("requests.log")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int CountRequests(const std::string& Path) const {
    int n = 0;
    for (const auto& line : Requests())
      if (line.rfind(Path + " ", 0) == 0) ++n;
    return n;
  }
  void ForgetRequests() { fs::remove(FRoot.File("requests.log")); }

 private:
  TTempFolder FRoot;
  logcollector::testing::TPeer FPeer;
};

struct TListEntry {
  std::string Name = {};
  int Year = 2026, Month = 3, Date = 10, Hour = 8, Minute = 0, Second = 0;
};

inline std::string FileList(const std::vector<TListEntry>& Entries) {
  std::string text = "<xml-data><file-list>";
  for (const auto& e : Entries) {
    text += "<file name=\"" + e.Name + "\" year=\"" + std::to_string(e.Year) + "\" month=\"" +
            std::to_string(e.Month) + "\" date=\"" + std::to_string(e.Date) + "\" hour=\"" + std::to_string(e.Hour) +
            "\" minute=\"" + std::to_string(e.Minute) + "\" second=\"" + std::to_string(e.Second) + "\"/>";
  }
  return text + "</file-list></xml-data>";
}

struct TScheduledGame {
  std::string Key = {};  // gamecode global-id (or global-code with ByCode)
  int Year = 2026, Month = 3, Date = 10, Hour = 19, Minute = 0;
  int UtcHour = -5;  // offset of that time from UTC
  bool ByCode = false;
  std::string Extra = {};  // more children of the entry
};

// A schedule file of one league; the game times are local to the venue, "UTC offset" given.
inline std::string ScheduleFile(const std::string& Root, const std::string& LeagueID, const std::string& Alias,
                                const std::vector<TScheduledGame>& Games) {
  std::string text = "<xml-data><sports-schedule><league global-id=\"" + LeagueID + "\" name=\"" + Alias +
                     " League\" alias=\"" + Alias + "\" display-name=\"The " + Alias + "\"/><" + Root + ">";
  for (const auto& g : Games) {
    const std::string date = "year=\"" + std::to_string(g.Year) + "\" month=\"" + std::to_string(g.Month) +
                             "\" date=\"" + std::to_string(g.Date) + "\"";
    text += "<game-schedule><date " + date + "/><time hour=\"" + std::to_string(g.Hour) + "\" minute=\"" +
            std::to_string(g.Minute) + "\" utc-hour=\"" + std::to_string(g.UtcHour) + "\" utc-minute=\"0\"/>";
    text += std::string("<gamecode ") + (g.ByCode ? "global-code" : "global-id") + "=\"" + g.Key + "\"/>";
    text += "<local-game-date " + date + "/><local-time hour=\"" + std::to_string(g.Hour) + "\" minute=\"" +
            std::to_string(g.Minute) + "\"/>";
    text += "<visiting-team><team-name name=\"Bears\" alias=\"BEA\"/><team-city city=\"Malm\xC3\xB6\"/>"
            "<team-code global-id=\"11\"/></visiting-team>";
    text += "<home-team><team-name name=\"Lions\" alias=\"LIO\"/><team-city city=\"Detroit\"/>"
            "<team-code global-id=\"12\"/><team-conference abbrev=\"NFC\"/><ranking ranking=\"3\"/></home-team>";
    text += "<gametype type=\"Regular\"/><status status=\"Pre-Game\" reason=\"\"/>"
            "<stadium name=\"Field\" city=\"Detroit\" state=\"MI\"/>" +
            g.Extra + "</game-schedule>";
  }
  return text + "</" + Root + "></sports-schedule></xml-data>";
}

// A scores (or live) file: Entries are the entry elements' XML.
inline std::string ScoresFile(const std::string& Child, const std::string& LeagueID, const std::string& Entries) {
  return "<xml-data><sports-scores><league global-id=\"" + LeagueID + "\"/><" + Child + ">" + Entries + "</" + Child +
         "></sports-scores></xml-data>";
}

// An engine reading from its own fake service into a private data folder, on the tests'
// clock; cycles run when the test calls them.
struct TFeedEngine {
  TTempFolder Data;
  TFakeService Service;
  TStats Engine;
  explicit TFeedEngine(const std::string& Zone = "UTC") {
    Engine.URL = Service.URL();
    Engine.Username = "scores";
    Engine.Password = "s\xC3\xA9same";
    Engine.DataFolder = Data.File("") + "/";
    Engine.SetTimeZone(Zone);
    Engine.Now = TestNow;
  }
  // The value at Column and Row of the output, "<none>" when there is none.
  std::string Value(const std::string& Column, const std::string& Row = "") {
    std::string data;
    return Engine.GetData(Column, Row, "", data) ? data : "<none>";
  }
};

}  // namespace quillan::plugins::stats::testing
