/*
 * Passes the base factory an identifier, a name, a description and a maker for sources that carry
 * the given dialog runner; the runner may be left out.
 */
#pragma once

// The factory of the Stats Perform API source type "STAT".

#include "contract/source_factory.h"
#include "plugins/StatsPerformQuill/statsperform_source.h"

namespace quillan::plugins::statsperform {

class TStatsPerformQuillFactory : public contract::TSourceFactory {
 public:
  explicit TStatsPerformQuillFactory(TStatsPerformDialogRunner DialogRunner = {})
      : TSourceFactory(contract::MakeQuillanUID("STAT"), kStatsPerformSourceName,
                       "Provides access to Stats Perform data sources.",
                       contract::MakeSourceWithDialog<TStatsPerformQuill>(std::move(DialogRunner))) {}
};

}  // namespace quillan::plugins::statsperform
