quillan_fuzz(genius_lines SOURCES ${CMAKE_CURRENT_LIST_DIR}/genius_lines.cpp LINK quillan-geniuskit)
