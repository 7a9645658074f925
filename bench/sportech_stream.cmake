quillan_bench(sportech_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/sportech_stream.cpp LINK sportechquill-core)
