# Many logged-in clients of the real server and a rewrite of the file its XML source watches:
# every client's push, the spread of their arrival, the server's threads and memory.
if(TARGET voQuillanServer AND TARGET XMLQuill)
  quillan_bench(many_clients SOURCES ${CMAKE_CURRENT_LIST_DIR}/many_clients.cpp
                LINK quillan-foundation quillan-platform)
  target_compile_definitions(bench_many_clients PRIVATE QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_many_clients voQuillanServer XMLQuill)
endif()
