quillan_fuzz(websocket_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/websocket_url.cpp LINK quillan-contract)
