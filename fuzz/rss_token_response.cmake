if(TARGET rssquill-core)
  quillan_fuzz(rss_token_response SOURCES ${CMAKE_CURRENT_LIST_DIR}/rss_token_response.cpp LINK rssquill-core)
endif()
