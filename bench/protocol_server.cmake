# Request/reply throughput and latency of the real server against the test plug-in, with
# redis-server and redis-benchmark on loopback as the reference.
if(TARGET voQuillanServer AND TARGET TestQuill)
  quillan_bench(protocol_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_server.cpp
                LINK quillan-foundation quillan-platform)
  target_compile_definitions(bench_protocol_server PRIVATE QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_protocol_server voQuillanServer TestQuill)
endif()
