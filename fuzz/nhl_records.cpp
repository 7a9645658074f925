// The statistics-stream records: messages (split at ETX) cut at "|" into fields, handed to
// the container of their type, and every container written as its table after each one.
// Nothing may crash or read out of bounds, whatever the field counts and keys.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/xml_document.h"
#include "plugins/NHLHitsQuill/nhl_records.h"

using namespace quillan::plugins::nhl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TPlayersData players;
  TGoalieData goalies;
  TTeamData team;
  TPenaltyData penalties;
  TGoalData goals;
  TThreeStarsData stars;
  TShootoutData shootout;
  TShootoutLineupData lineups;
  TOnIceData onIce([] { return std::string("000000000"); });
  onIce.SetPlayersData(&players);
  std::size_t at = 0;
  while (at <= input.size()) {
    const std::size_t end = std::min(input.find('\x03', at), input.size());
    const std::string_view message = input.substr(at, end - at);
    at = end + 1;
    TFields fields;
    for (std::size_t from = 0;;) {
      const std::size_t bar = message.find('|', from);
      fields.push_back(message.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
      if (bar == std::string_view::npos) break;
      from = bar + 1;
    }
    quillan::foundation::TXMLUnicode xml;
    switch (ParseKey(fields[0]).value_or(0)) {
      case 1: if (players.Add(fields)) players.SaveToXML(xml); break;
      case 2: if (goalies.Add(fields)) goalies.SaveToXML(xml); break;
      case 3: if (team.Add(fields)) team.SaveToXML(xml); break;
      case 4: if (penalties.Add(fields)) penalties.SaveToXML(xml); break;
      case 5: if (goals.Add(fields)) goals.SaveToXML(xml); break;
      case 6: if (stars.Add(fields)) stars.SaveToXML(xml); break;
      case 7: if (shootout.Add(fields)) shootout.SaveToXML(xml); break;
      case 8: if (lineups.Add(fields)) lineups.SaveToXML(xml); break;
      case 9: if (onIce.Add(fields)) onIce.SaveToXML(xml); break;
      default: break;
    }
  }
  return 0;
}
