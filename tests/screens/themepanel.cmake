# The theme panel: mode buttons and the 50 accent swatches.
tessaro_add_test(tst_themepanel LABEL screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_themepanel.cpp LIBS tessaro_screens)

# The panel on its own, for screenshots under Xvfb.
add_executable(tessaro-theme-panel ${CMAKE_CURRENT_LIST_DIR}/theme-panel-demo.cpp)
target_link_libraries(tessaro-theme-panel PRIVATE tessaro_settings tessaro_screens)
