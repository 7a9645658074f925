quillan_fuzz(json_bridge SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_bridge.cpp LINK quillan-foundation)
