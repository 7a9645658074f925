quillan_bench(hash_table_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hash_table.cpp LINK quillan-foundation)
