# Value requests to the WebSocket source of the real server while a peer floods it with 4 KiB
# JSON messages, against the same load without messages; and the source's messages per
# second against a bare Beast client parsing with RapidJSON.
if(TARGET voQuillanServer AND TARGET WebSocketQuill AND TARGET websocket-test-peer)
  quillan_bench(websocket_source SOURCES ${CMAKE_CURRENT_LIST_DIR}/websocket_source.cpp
                LINK quillan-foundation quillan-platform websocket-test-peer)
  target_compile_definitions(bench_websocket_source PRIVATE QUILLAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_websocket_source voQuillanServer WebSocketQuill)
endif()
