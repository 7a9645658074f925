quillan_fuzz(text_decoders SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_decoders.cpp LINK quillan-foundation)
