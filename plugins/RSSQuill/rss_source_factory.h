/*
 * Joins the UID made from "RSSF", the source name and a description with a creator of TRSSQuill
 * sources, which gets the caller's dialog runner, empty unless given.
 */
#pragma once

// The factory of the RSS/HTTP source type "RSSF".

#include "contract/source_factory.h"
#include "plugins/RSSQuill/rss_source.h"

namespace quillan::plugins::rss {

class TRSSQuillFactory : public contract::TSourceFactory {
 public:
  explicit TRSSQuillFactory(TRSSDialogRunner DialogRunner = {})
      : TSourceFactory(contract::MakeQuillanUID("RSSF"), kRSSSourceName,
                       "Provides access to RSS feeds or HTTP data sources.",
                       contract::MakeSourceWithDialog<TRSSQuill>(std::move(DialogRunner))) {}
};

}  // namespace quillan::plugins::rss
