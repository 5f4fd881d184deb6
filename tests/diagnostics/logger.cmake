tessaro_add_test(tst_applogger LABEL diagnostics SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_applogger.cpp LIBS tessaro_diagnostics)
tessaro_add_test(tst_deviceidentity LABEL diagnostics SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_deviceidentity.cpp LIBS tessaro_diagnostics)
