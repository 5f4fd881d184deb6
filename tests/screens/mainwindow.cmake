# The application shell: window, menu, main split view.
tessaro_add_test(tst_mainwindow LABEL screens GUI TIMEOUT 180
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp
    LIBS tessaro_app Qt6::WebEngineWidgets)
target_compile_definitions(tst_mainwindow PRIVATE
    TESSARO_PACKAGED_ICON="${CMAKE_SOURCE_DIR}/packaging/com.orlund.Tessaro.svg")
# The window at a scale factor of 2, where the screen (800×500 logical) is smaller than the
# window's own minimum.
add_test(NAME tst_mainwindow_scaled
    COMMAND ${TESSARO_ISOLATED} xvfb $<TARGET_FILE:tst_mainwindow>
        theMinimumFitsHalfASmallScreen "theWindowOpensWhereItWas:none stored")
set_tests_properties(tst_mainwindow_scaled PROPERTIES LABELS screens TIMEOUT 120
    ENVIRONMENT "QT_PLUGIN_PATH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY};QT_SCALE_FACTOR=2")

# What the unread polling brings to the window, the launcher and the notifications.
tessaro_add_test(tst_unreadwatch LABEL screens GUI TIMEOUT 120
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_unreadwatch.cpp
    LIBS tessaro_app tessaro_testsupport)
