# The symbols: SVG files in the resources, drawn in the colour asked for.
tessaro_add_test(tst_symbolicon LABEL screens
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_symbolicon.cpp
    LIBS tessaro_screens)
