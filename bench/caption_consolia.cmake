# The caption line buffer against a loop that only classifies each byte, and the Consolia
# receive path (split, parse, apply; flat and tree) against pugixml and libxml2 parsing the
# same element texts, in one run.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(CAPCNSL_PUGIXML QUIET IMPORTED_TARGET pugixml)
  pkg_check_modules(CAPCNSL_LIBXML2 QUIET IMPORTED_TARGET libxml-2.0)
endif()
quillan_bench(caption_consolia SOURCES ${CMAKE_CURRENT_LIST_DIR}/caption_consolia.cpp
              LINK captionquill-core consoliaquill-core)
if(CAPCNSL_PUGIXML_FOUND)
  target_link_libraries(bench_caption_consolia PRIVATE PkgConfig::CAPCNSL_PUGIXML)
  target_compile_definitions(bench_caption_consolia PRIVATE QUILLAN_BENCH_PUGIXML=1)
endif()
if(CAPCNSL_LIBXML2_FOUND)
  target_link_libraries(bench_caption_consolia PRIVATE PkgConfig::CAPCNSL_LIBXML2)
  target_compile_definitions(bench_caption_consolia PRIVATE QUILLAN_BENCH_LIBXML2=1)
endif()
