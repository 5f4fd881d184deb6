tessaro_add_test(tst_launcherbadge LABEL diagnostics SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_launcherbadge.cpp LIBS tessaro_diagnostics)
