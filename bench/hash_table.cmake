quillan_bench(hash_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/hash_table.cpp LINK quillan-foundation)
