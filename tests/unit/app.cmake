# The programs' shared options: where the firmware folder is (installed
# program or build tree) and --firmware-dir.
zrn_add_qtest(NAME tst_programOptions LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_programOptions.cpp LIBS zrn_app)
