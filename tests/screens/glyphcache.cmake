# The symbols' glyph cache, in memory and on disk.
tessaro_add_test(tst_glyphcache LABEL screens
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_glyphcache.cpp
    LIBS tessaro_screens)
