if(TARGET quillan-logcollector-engine)
  quillan_fuzz(sntp_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/sntp_reply.cpp LINK quillan-logcollector-engine)
endif()
