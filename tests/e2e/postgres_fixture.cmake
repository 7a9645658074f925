# quillan_postgres_fixture(<name> <label>): CTest tests <name>.start and <name>.stop that
# run a private PostgreSQL cluster in the build tree for the tests that require the
# fixture <name>; QUILLAN_PG_DIR (set in <name>_ENVIRONMENT) tells them where it is.
function(quillan_postgres_fixture name label)
  set(dir ${CMAKE_BINARY_DIR}/postgres/${name})
  add_test(NAME ${name}.start COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/postgres_cluster.sh start ${dir})
  add_test(NAME ${name}.stop COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/postgres_cluster.sh stop ${dir})
  set_tests_properties(${name}.start PROPERTIES FIXTURES_SETUP ${name} LABELS ${label} TIMEOUT 120)
  set_tests_properties(${name}.stop PROPERTIES FIXTURES_CLEANUP ${name} LABELS ${label} TIMEOUT 60)
  set(${name}_ENVIRONMENT "QUILLAN_PG_DIR=${dir}" PARENT_SCOPE)
endfunction()
