# A constructed full game (teams, play-by-play and shots) through both Genius handlers (line
# cutting, JSON to tables, shot chart) against Boost.JSON parsing the same lines alone.
quillan_bench(genius_handlers SOURCES ${CMAKE_CURRENT_LIST_DIR}/genius_handlers.cpp LINK quillan-geniuskit)
