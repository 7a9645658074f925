if(TARGET quillan-logcollector-engine)
  quillan_bench(log_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_archive.cpp
                LINK quillan-logcollector-engine PkgConfig::QUILLAN_LIBZIP)
endif()
