# The desktop entry, AppStream metainfo and icon, installed as a package would install them.
add_test(NAME tst_packaging
    COMMAND ${TESSARO_ISOLATED} none ${CMAKE_COMMAND}
        -DBUILD_DIR=${CMAKE_BINARY_DIR}
        -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/tst_packaging
        -DVERSION=${PROJECT_VERSION}
        -P ${CMAKE_SOURCE_DIR}/packaging/validate.cmake)
set_tests_properties(tst_packaging PROPERTIES LABELS e2e TIMEOUT 60)
