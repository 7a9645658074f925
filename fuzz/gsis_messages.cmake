quillan_fuzz(gsis_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/gsis_messages.cpp LINK gsisquill-core)
