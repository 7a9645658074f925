quillan_fuzz(sportech_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/sportech_frames.cpp LINK sportechquill-core)
