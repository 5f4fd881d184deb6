# The application shell: window, menu, main split view.
tessaro_add_test(tst_mainwindow LABEL screens GUI TIMEOUT 180
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp
    LIBS tessaro_app Qt6::WebEngineWidgets)

# What the unread polling brings to the window, the launcher and the notifications.
tessaro_add_test(tst_unreadwatch LABEL screens GUI TIMEOUT 120
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_unreadwatch.cpp
    LIBS tessaro_app tessaro_testsupport)
