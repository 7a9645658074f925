quillan_fuzz(rtd_packets SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtd_packets.cpp LINK rtdquill-core)
