# The statistics-stream source: a recorded game's message mix through the framer, the
# parser and the table rebuild, and the player records against pugixml building the same
# PlayersData layout from the same split fields.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(NHL_PUGIXML QUIET IMPORTED_TARGET pugixml)
endif()
if(TARGET nhlhitsquill-core AND NHL_PUGIXML_FOUND)
  quillan_bench(nhl_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/nhl_records.cpp LINK nhlhitsquill-core PkgConfig::NHL_PUGIXML)
endif()
