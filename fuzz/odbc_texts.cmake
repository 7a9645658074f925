quillan_fuzz(odbc_texts SOURCES ${CMAKE_CURRENT_LIST_DIR}/odbc_texts.cpp LINK quillan-odbc)
