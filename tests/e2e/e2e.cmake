# The application end to end: two runs of the real program on the fake servers, driven through
# its widgets, with a restart in between.
tessaro_add_test(tst_e2e LABEL e2e GUI TIMEOUT 300
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tst_e2e.cpp
        ${CMAKE_CURRENT_LIST_DIR}/e2e_phases.cpp
        ${CMAKE_CURRENT_LIST_DIR}/e2e_phases.h
        ${CMAKE_CURRENT_LIST_DIR}/e2e_ui.cpp
        ${CMAKE_CURRENT_LIST_DIR}/e2e_ui.h
        ${CMAKE_CURRENT_LIST_DIR}/e2e_world.h
    LIBS tessaro_app tessaro_inbox tessaro_storage_testkeyring)
