if(TARGET quillan-server-core)
  quillan_bench(log_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_file.cpp LINK quillan-server-core)
endif()
