quillan_fuzz(device_framer SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_framer.cpp LINK quillan-devicekit)
