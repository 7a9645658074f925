# quillan_file_source_plugin(<Name> CORE <core target> CORE_SOURCES <files...> FACTORY <file>)
# A file source plug-in: its source object and settings as a static library without widgets
# (linked into the plug-in and its tests), and the plug-in itself, which installs the shared
# setup dialog when it is built.
function(quillan_file_source_plugin name)
  cmake_parse_arguments(ARG "" "CORE;FACTORY" "CORE_SOURCES" ${ARGN})
  add_library(${ARG_CORE} STATIC ${ARG_CORE_SOURCES})
  target_link_libraries(${ARG_CORE} PUBLIC quillan-filesource)

  quillan_plugin(${name} SOURCES ${ARG_FACTORY} LINK ${ARG_CORE})
  if(TARGET quillan-contract-ui)
    target_link_libraries(${name} PRIVATE quillan-contract-ui)
    target_compile_definitions(${name} PRIVATE QUILLAN_WITH_SETUP_DIALOG)
  endif()
endfunction()
