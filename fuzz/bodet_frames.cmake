quillan_fuzz(bodet_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/bodet_frames.cpp LINK bodetquill-core)
