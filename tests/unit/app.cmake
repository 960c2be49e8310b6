# The options both programs share (Qt Core only; nothing is started).
zrn_add_qtest(NAME tst_programOptions LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_programOptions.cpp LIBS zrn_app)
