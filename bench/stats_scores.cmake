# The STATS scores source: one engine cycle's parse, merge, output and save of a 300-game
# league against pugixml loading and walking the same files; then value requests through
# the real server while cycles run (the live file changing every cycle) against the same
# load with the engine stopped.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(STATS_PUGIXML QUIET IMPORTED_TARGET pugixml)
endif()
if(TARGET voQuillanServer AND TARGET StatsScoresQuill AND STATS_PUGIXML_FOUND)
  quillan_bench(stats_scores SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_scores.cpp
                LINK statsscoresquill-core PkgConfig::STATS_PUGIXML)
  target_compile_definitions(bench_stats_scores PRIVATE QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                             QUILLAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(bench_stats_scores voQuillanServer StatsScoresQuill)
endif()
