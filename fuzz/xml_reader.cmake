quillan_fuzz(xml_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_reader.cpp LINK quillan-foundation)
