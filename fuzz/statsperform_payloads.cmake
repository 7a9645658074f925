if(TARGET statsperformquill-core)
  quillan_fuzz(statsperform_payloads SOURCES ${CMAKE_CURRENT_LIST_DIR}/statsperform_payloads.cpp LINK statsperformquill-core)
endif()
