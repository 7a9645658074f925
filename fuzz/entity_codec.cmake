quillan_fuzz(entity_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/entity_codec.cpp LINK quillan-foundation)
