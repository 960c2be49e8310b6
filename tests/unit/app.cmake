# The options both programs share, and the process limits set at start.
zrn_add_qtest(NAME tst_programOptions LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_programOptions.cpp LIBS zrn_app)
