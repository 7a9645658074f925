#pragma once

// One NBA game for end-to-end tests through the real server: the fake REST service with
// today's game "g1", Boston (team 1, home) against Miami (team 2) with one player, a data
// folder with that game selected, and the TLS stream peer the source connects to once its
// first refresh has the teams.

#include <string>

#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"
#include "plugins/WebSocketQuill/tests/peer/websocket_peer.h"

namespace quillan::plugins::nba::testing {

inline constexpr const char* kServedSeason = "/leagues/00/seasons/2025";

struct TServedGame {
  TServedGame()
      : Folder(Data.File("nba") + "/"),
        Stream(plugins::testing::TPeerOptions::WithTls(ReadAll(TTestCA::Instance().File("cert.pem")),
                                                       ReadAll(TTestCA::Instance().File("key.pem")))) {
    const std::string base = kServedSeason;
    Service.Route(base + "/teams", XmlPage(TeamRecord("1", "Boston", "Celtics", "BOS") +
                                           TeamRecord("2", "Miami", "Heat", "MIA")));
    Service.Route(base + "/persons@0", XmlPage(PersonRecord("10", "1", "Jay", "Tatum", "0"), 200, 1));
    Service.Route(base + "/games", XmlPage(GameRecord("g1", "1", "2", TodayAt(19))));
    Service.Route("/games/g1/scoreboard", ScoreboardBody("g1", 88, 80, "PT02M03.00S"));
    WriteSelection(Folder, "00", "2025", "g1", "1", "2");
  }

  // The source's settings ("<cfg>") for this service, stream and data folder.
  std::string Settings(const std::string& ApiKey) const {
    return plugins::testing::Cfg({{"URL", "localhost"},
                                  {"restport", std::to_string(Service.Port())},
                                  {"streamport", std::to_string(Stream.Port())},
                                  {"apikey", ApiKey},
                                  {"localdata", Folder}});
  }

  TFakeNBAService Service;  // sets SSL_CERT_FILE, which the server inherits
  TTempFolder Data;
  std::string Folder;
  plugins::testing::TWebSocketPeer Stream;
};

}  // namespace quillan::plugins::nba::testing
