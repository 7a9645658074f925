quillan_bench(message_queue SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_queue.cpp LINK quillan-message-queue)
