# The application's style: Fusion with a drawn menu bar overflow arrow.
tessaro_add_test(tst_tessarostyle LABEL screens
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tessarostyle.cpp
    LIBS tessaro_screens)
