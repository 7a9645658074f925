quillan_fuzz(app_manifest SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_manifest.cpp LINK quillan-platform)
