#pragma once

// The shot chart of a match: per team, the two- and three-point shots overall and in
// periods 1 and 2, each group as comma-terminated lists of x, y, period, jersey, player
// number and success, with the counts and the percentage made.

#include "contract/actions.h"
#include "foundation/xml_document.h"
#include "platform/export.h"
#include "plugins/GeniusKit/genius_players.h"

namespace quillan::plugins::genius {

// Document emptied, then root with home and away written into it.
QUILLAN_API void WriteShotChart(foundation::TXMLUnicode& Document, const contract::TActions& Actions,
                                const TTeam& Home, const TTeam& Away);

}  // namespace quillan::plugins::genius
