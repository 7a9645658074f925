quillan_fuzz(race_timer_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/race_timer_frames.cpp LINK teletimerquill-core)
