quillan_fuzz(received_bytes SOURCES ${CMAKE_CURRENT_LIST_DIR}/received_bytes.cpp LINK quillan-devicekit)
