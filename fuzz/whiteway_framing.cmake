quillan_fuzz(whiteway_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/whiteway_framing.cpp LINK whitewayquill-core)
