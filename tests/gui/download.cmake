# The firmware download dialog, offscreen, with a fake HTTP client.
zrn_add_qtest(NAME tst_downloadDialog LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadDialog.cpp
  LIBS zrn_ui)
