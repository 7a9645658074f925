quillan_fuzz(consolia_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/consolia_stream.cpp LINK consoliaquill-core)
