# Value requests to the XML file source of the real server while its ~5 MB file is rewritten
# every second, against the same load without rewrites.
if(TARGET voQuillanServer AND TARGET XMLQuill)
  quillan_bench(file_source_reload SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_source_reload.cpp
                LINK quillan-foundation quillan-platform)
  target_compile_definitions(bench_file_source_reload PRIVATE QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_file_source_reload voQuillanServer XMLQuill)
endif()
