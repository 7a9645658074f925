# The client library reading a push flood and a 1 MiB configuration from a loopback server,
# against the end-to-end harness's bare protocol client reading the same bytes.
if(TARGET voQuillanClient)
  quillan_bench(client_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_library.cpp
                LINK voQuillanClient quillan-foundation quillan-platform)
  target_compile_definitions(bench_client_library PRIVATE QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
