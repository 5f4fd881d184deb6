# The application's own executable, started and ended as the desktop does.
if(TARGET tessaro)
    tessaro_add_test(tst_appprocess LABEL screens TIMEOUT 180
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appprocess.cpp
        LIBS tessaro_storage tessaro_storage_testkeyring)
    target_compile_definitions(tst_appprocess PRIVATE TESSARO_APP_PATH="$<TARGET_FILE:tessaro>"
        TESSARO_WINDOW_DRIVER_PATH="$<TARGET_FILE:tessaro_windowdriver>")
    add_dependencies(tst_appprocess tessaro tessaro_inbox tessaro_windowdriver)
endif()
