quillan_fuzz(itf_template SOURCES ${CMAKE_CURRENT_LIST_DIR}/itf_template.cpp LINK rtdquill-core)
