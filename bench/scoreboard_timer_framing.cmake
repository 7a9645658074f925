quillan_bench(scoreboard_timer_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/scoreboard_timer_framing.cpp
              LINK bodetquill-core teletimerquill-core)
