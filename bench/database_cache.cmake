# The database source's cache: a fill of a 20,000 x 12 PostgreSQL table against a bare ODBC
# fetch loop of the same query, and requests through the real server during fills against
# the same requests without fills. Starts a private PostgreSQL cluster of its own.
if(TARGET voQuillanServer AND TARGET ADODBQuill)
  pkg_check_modules(QUILLAN_BENCH_ODBC REQUIRED IMPORTED_TARGET odbc)
  quillan_bench(database_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_cache.cpp
                LINK adodbquill-core quillan-foundation quillan-platform PkgConfig::QUILLAN_BENCH_ODBC)
  target_compile_definitions(bench_database_cache PRIVATE QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                             QUILLAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(bench_database_cache voQuillanServer ADODBQuill)
endif()
