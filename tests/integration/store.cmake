# The firmware download against a real HTTP server on 127.0.0.1
# (tests/support/httpTestServer.py, started and ended by each test).
zrn_add_qtest(NAME tst_qtHttpClient LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qtHttpClient.cpp
  LIBS zrn_platform_qt)
zrn_add_qtest(NAME tst_storeDownloadHttp LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storeDownloadHttp.cpp
  LIBS zrn_store zrn_platform_qt)
