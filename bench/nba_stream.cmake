# One NBA stream message into the source's tables and model (bridge, table, team tables,
# shot chart; no disk) against a bare Boost.JSON parse of the same text; aim: within 4x.
if(TARGET nbaquill-core)
  quillan_bench(nba_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/nba_stream.cpp LINK nbaquill-core)
endif()
