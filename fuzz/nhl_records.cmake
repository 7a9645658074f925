quillan_fuzz(nhl_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/nhl_records.cpp LINK nhlhitsquill-core)
