# Where the firmware folder is (installed program or build tree), the
# log line of the user's one, and the process limits set at start (Qt Core
# only; nothing is started). The shared options themselves: tst_commonOptions
# (cli.cmake).
zrn_add_qtest(NAME tst_programOptions LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_programOptions.cpp LIBS zrn_app)
# --bench-stats: the percentiles of the task cycles' lengths and their line.
zrn_add_qtest(NAME tst_cycleStats LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cycleStats.cpp LIBS zrn_app)
# The end of the run asked from another thread, waited for until released.
zrn_add_qtest(NAME tst_endRequest LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_endRequest.cpp LIBS zrn_app)
# Windows: the window program's end of the session, through Qt's handling
# of WM_QUERYENDSESSION and WM_ENDSESSION (under wine, with a display).
if(WIN32)
  zrn_add_qtest(NAME tst_sessionEndWin32 LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessionEndWin32.cpp LIBS zrn_app Qt6::Gui user32)
  # Qt Gui defines QT_GUI_LIB, which the shared headers of the unit tests
  # were not built with: this one compiles without them.
  set_target_properties(tst_sessionEndWin32 PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
