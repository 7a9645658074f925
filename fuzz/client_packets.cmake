quillan_fuzz(client_packets SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_packets.cpp LINK voQuillanClient)
