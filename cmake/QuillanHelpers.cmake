include(GoogleTest)

# quillan_library(<target> [SOURCES ...] [PUBLIC_LINK ...] [PRIVATE_LINK ...])
# A shared library of the project: sources default to every *.cpp beside the
# CMakeLists, headers are included from the project root ("foundation/xml_document.h").
function(quillan_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LINK;PRIVATE_LINK" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
endfunction()

# quillan_tls_descriptors(<target>)
# A library loaded with a plug-in reaches its thread-locals through a call into the loader
# each time; with descriptors an access costs an offset once the loader placed them in static
# room. For libraries whose hot paths touch thread-locals. Sanitizer builds keep the default:
# their run-times follow thread-local blocks through that call.
function(quillan_tls_descriptors target)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUILLAN_SANITIZE)
    target_compile_options(${target} PRIVATE -mtls-dialect=gnu2)
  endif()
endfunction()

# quillan_plugin(<Name> [SOURCES ...] [LINK ...] [DIALOG <target>])
# A plug-in library bin/quillans/<Name>.qpl; only CreateQuillanFactory is exported.
# DIALOG names the plug-in's setup dialog library: where it is built (Qt Widgets found), it
# is linked in and QUILLAN_WITH_SETUP_DIALOG lets the factory install it.
function(quillan_plugin name)
  cmake_parse_arguments(ARG "" "DIALOG" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".qpl"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/quillans
    INSTALL_RPATH "$ORIGIN/../../lib")
  target_link_options(${name} PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/quillan_plugin.map)
  # Under clang's sanitizers the runtime lives in the executable, so a plug-in has
  # undefined symbols by design there.
  if(NOT (QUILLAN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/quillan_plugin.map)
  if(ARG_DIALOG AND TARGET ${ARG_DIALOG})
    target_link_libraries(${name} PRIVATE ${ARG_DIALOG})
    target_compile_definitions(${name} PRIVATE QUILLAN_WITH_SETUP_DIALOG)
  endif()
endfunction()

# quillan_tests(LABEL <component> [LINK ...] [GLOB <pattern>] [DEPENDS ...] [ENVIRONMENT ...]
#               [FIXTURE <name>] [WIDGETS])
# One GoogleTest executable per *_test.cpp in the calling folder; each case becomes a
# CTest test labelled with the component, so `ctest -L <component>` runs one component.
# WIDGETS names the cases "<component>.widgets.*": Qt's own threads are not instrumented
# for TSan, so `make sanitize-tsan` leaves those tests out by that name.
# FIXTURE names a CTest fixture the cases require (a service started before them).
# Tests see QUILLAN_FIXTURES_DIR (this folder's fixtures/) and QUILLAN_BIN_DIR (the build's bin/).
function(quillan_tests)
  cmake_parse_arguments(ARG "WIDGETS" "LABEL;GLOB;FIXTURE" "LINK;DEPENDS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_GLOB)
    set(ARG_GLOB "*_test.cpp")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_GLOB})
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${ARG_LABEL}_${test_name})
    string(REPLACE "-" "_" target ${target})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # Tables of cases name only the fields each case needs, and an assertion may stand alone
    # under an if (GoogleTest's macros end in an else of their own).
    target_compile_options(${target} PRIVATE -Wno-missing-field-initializers -Wno-dangling-else)
    target_compile_definitions(${target} PRIVATE
      QUILLAN_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
      QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
      QUILLAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(ARG_DEPENDS)
      add_dependencies(${target} ${ARG_DEPENDS})
    endif()
    set(prefix "${ARG_LABEL}.")
    if(ARG_WIDGETS)
      string(APPEND prefix "widgets.")
    endif()
    gtest_discover_tests(${target}
      TEST_PREFIX "${prefix}"
      PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${ARG_ENVIRONMENT}" FIXTURES_REQUIRED "${ARG_FIXTURE}"
                 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 30)
  endforeach()
endfunction()

# quillan_bench(<name> SOURCES ... [LINK ...]): target bench_<name>, built as bench/<name>.
function(quillan_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  set(target bench_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINK} benchmark::benchmark Threads::Threads)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# quillan_fuzz(<name> SOURCES ... [LINK ...]): a libFuzzer target under ASan, built as
# target fuzz_<name> into fuzz/<name>; its seeds are fuzz/corpus/<name>/.
function(quillan_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  # `make fuzz` builds only the targets and what they link, not every test of the tree.
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${target})
endfunction()
