quillan_fuzz(request_keys SOURCES ${CMAKE_CURRENT_LIST_DIR}/request_keys.cpp LINK quillan-contract quillan-devicekit)
