quillan_fuzz(nba_stream_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/nba_stream_messages.cpp LINK nbaquill-core)
