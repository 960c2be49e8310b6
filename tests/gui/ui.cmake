# Main window, device panel and dialogs, on the offscreen platform.
zrn_add_qtest(NAME tst_uiMain LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uiMain.cpp ${CMAKE_CURRENT_LIST_DIR}/uiTestHelpers.h LIBS zrn_ui)
zrn_add_qtest(NAME tst_uiPanel LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uiPanel.cpp ${CMAKE_CURRENT_LIST_DIR}/uiTestHelpers.h LIBS zrn_ui)
zrn_add_qtest(NAME tst_uiDialogs LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uiDialogs.cpp ${CMAKE_CURRENT_LIST_DIR}/uiTestHelpers.h LIBS zrn_ui)
zrn_add_qtest(NAME tst_uiBatch LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uiBatch.cpp ${CMAKE_CURRENT_LIST_DIR}/uiTestHelpers.h LIBS zrn_ui)
zrn_add_qtest(NAME tst_uiEnd LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uiEnd.cpp ${CMAKE_CURRENT_LIST_DIR}/uiTestHelpers.h LIBS zrn_ui)
# The fonts of the look, and that the system's own Segoe UI, Courier New and
# Tahoma are the ones drawn where it has them.
zrn_add_qtest(NAME tst_uiFonts LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uiFonts.cpp LIBS zrn_ui)
# The Fleet window: its model, filter, counts, actions, keyboard and export,
# over a fleet on a fake endpoint; Ctrl+L and the end of a batch on the main
# window.
zrn_add_qtest(NAME tst_uiFleet LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uiFleet.cpp ${CMAKE_CURRENT_LIST_DIR}/uiTestHelpers.h ${PROJECT_SOURCE_DIR}/tests/unit/fleetTestHelpers.h LIBS zrn_ui)
# The main log's folding of older lines against a plain text box.
zrn_add_qtest(NAME tst_logKeeper LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logKeeper.cpp LIBS zrn_ui)
