if(TARGET quillan-logcollector-cli)
  quillan_fuzz(log_collector_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_collector_names.cpp
               LINK quillan-logcollector-cli)
endif()
