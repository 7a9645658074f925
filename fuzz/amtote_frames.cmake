quillan_fuzz(amtote_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/amtote_frames.cpp LINK amtotequill-core)
