tessaro_add_test(tst_serviceclient LABEL diagnostics SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serviceclient.cpp LIBS tessaro_diagnostics)
tessaro_add_test(tst_updatechecker LABEL diagnostics SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_updatechecker.cpp LIBS tessaro_diagnostics)
tessaro_add_test(tst_notificationservice LABEL diagnostics SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_notificationservice.cpp LIBS tessaro_diagnostics)
