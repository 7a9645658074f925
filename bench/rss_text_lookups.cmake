# Cells of delimited text served by a static RSS/HTTP source against libcsv parsing the same
# text once and answering the same cells.
find_library(QUILLAN_LIBCSV csv)
if(TARGET rssquill-core AND QUILLAN_LIBCSV)
  quillan_bench(rss_text_lookups SOURCES ${CMAKE_CURRENT_LIST_DIR}/rss_text_lookups.cpp
                LINK rssquill-core ${QUILLAN_LIBCSV})
endif()
