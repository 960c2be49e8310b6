# The update journal's file on real files and file systems (tmpfs mounts in a
# mount namespace of the test's own when run as root; those rows are skipped
# otherwise).
zrn_add_qtest(NAME tst_qtJournalFile LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qtJournalFile.cpp
  LIBS zrn_platform_qt)
