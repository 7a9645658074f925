# Value requests to an on-demand Stats Perform source with every URL cached, against the
# XML file source over the same document, through the real server.
if(TARGET voQuillanServer AND TARGET XMLQuill AND TARGET StatsPerformQuill)
  quillan_bench(statsperform_ondemand SOURCES ${CMAKE_CURRENT_LIST_DIR}/statsperform_ondemand.cpp
                LINK statsperformquill-core quillan-foundation quillan-platform)
  target_compile_definitions(bench_statsperform_ondemand PRIVATE QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                             QUILLAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(bench_statsperform_ondemand voQuillanServer XMLQuill StatsPerformQuill)
endif()
