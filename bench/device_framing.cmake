quillan_bench(device_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_framing.cpp LINK oesquill-core whitewayquill-core rtdquill-core)
