quillan_bench(expression_evaluator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/expression_evaluator.cpp
  LINK quillan-platform)
