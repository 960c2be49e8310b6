# The firmware store: catalogue, list reading, download logic.
zrn_add_qtest(NAME tst_firmwareManager LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_firmwareManager.cpp
  LIBS zrn_store)
zrn_add_qtest(NAME tst_firmwareDownload LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_firmwareDownload.cpp
  LIBS zrn_store)
zrn_add_qtest(NAME tst_updatePlan LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_updatePlan.cpp
  LIBS zrn_fleet)
