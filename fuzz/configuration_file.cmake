quillan_fuzz(configuration_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/configuration_file.cpp LINK quillan-server-core)
