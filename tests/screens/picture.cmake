tessaro_add_test(tst_scaledpicture LABEL screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scaledpicture.cpp LIBS tessaro_screens)
