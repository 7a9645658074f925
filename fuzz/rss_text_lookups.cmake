if(TARGET rssquill-core)
  quillan_fuzz(rss_text_lookups SOURCES ${CMAKE_CURRENT_LIST_DIR}/rss_text_lookups.cpp LINK rssquill-core)
endif()
