// The NBA stream parser over any text: the input is split at line feeds into messages,
// each parsed into tables and model; the generated tables and the shot chart follow, and
// a read of a few cells. The duration converter gets every message as well.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/NBAQuill/nba_connection.h"

using namespace quillan::plugins::nba;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TNBAConnection* connection = new TNBAConnection();  // no data folder: nothing is written
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at <= input.size()) {
    const std::size_t end = std::min(input.find('\n', at), input.size());
    const std::string message(input.substr(at, end - at));
    connection->ParseStreamingAPIMsg(message);
    (void)ConvertClock(message);
    at = end + 1;
  }
  connection->GenerateShotChart();
  connection->GenerateTeamTables();
  std::string value;
  std::lock_guard lock(connection->Lock());
  connection->GetData("home\\overall\\allshots", "shots", "shotchart", value);
  connection->GetData("total\\homeTeam\\players<2>", "firstName", "boxscore", value);
  if (connection->GameEvents().Count() > 100000) connection->GameEvents().Clear();
  return 0;
}
