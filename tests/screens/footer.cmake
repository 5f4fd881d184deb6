tessaro_add_test(tst_footerbar LABEL screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_footerbar.cpp LIBS tessaro_screens)
tessaro_add_test(tst_updateprompt LABEL screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_updateprompt.cpp LIBS tessaro_screens)

# The footer on its own, for looking at it: footer-demo [--hover <id>] [--uploading]
add_executable(footer-demo ${CMAKE_CURRENT_LIST_DIR}/footer-demo.cpp)
target_link_libraries(footer-demo PRIVATE tessaro_settings tessaro_screens)
