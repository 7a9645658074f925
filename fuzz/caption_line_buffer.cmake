quillan_fuzz(caption_line_buffer SOURCES ${CMAKE_CURRENT_LIST_DIR}/caption_line_buffer.cpp LINK captionquill-core)
