quillan_fuzz(stats_feed SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_feed.cpp LINK statsscoresquill-core)
