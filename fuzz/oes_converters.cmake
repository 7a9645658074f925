quillan_fuzz(oes_converters SOURCES ${CMAKE_CURRENT_LIST_DIR}/oes_converters.cpp LINK oesquill-core)
