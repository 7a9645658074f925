# Path lookups on a table document against XPath on the same document in a peer DOM.
find_package(pugixml QUIET)
quillan_bench(xml_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_paths.cpp LINK quillan-foundation)
if(pugixml_FOUND)
  target_link_libraries(bench_xml_paths PRIVATE pugixml::pugixml)
  target_compile_definitions(bench_xml_paths PRIVATE QUILLAN_BENCH_PUGIXML=1)
endif()
