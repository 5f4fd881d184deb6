# The account and Page screens: sidebar, account editor, add-page dialog, page list and avatars.
foreach(name tst_accountrail tst_accountdetaildialog tst_pagerail tst_addpagedialog)
    tessaro_add_test(${name} LABEL screens
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/AccountScreensFixture.h
        LIBS tessaro_screens tessaro_storage_testkeyring)
endforeach()

# Not a test: the two rails and the add-page dialog on fake data, for screenshots.
add_executable(screens-demo ${CMAKE_CURRENT_LIST_DIR}/screens-demo.cpp)
target_link_libraries(screens-demo PRIVATE tessaro_settings tessaro_screens tessaro_testsupport)
