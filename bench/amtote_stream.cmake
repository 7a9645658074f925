quillan_bench(amtote_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/amtote_stream.cpp LINK amtotequill-core)
