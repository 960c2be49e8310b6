# zornflash-cli's command line: accepted forms, help, and every mistake with
# its exit code and message.
zrn_add_qtest(NAME tst_cliArguments LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cliArguments.cpp LIBS zrn_cli)
zrn_add_qtest(NAME tst_cliReport LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cliReport.cpp LIBS zrn_cli)
# The overall line's figures of a batch (interfaces, lines, a retry's lines).
zrn_add_qtest(NAME tst_cliProgress LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cliProgress.cpp LIBS zrn_cli)
# The options both programs share, one table of cases (commonOptionCases.h)
# through the window's parser and through zornflash-cli's.
zrn_add_qtest(NAME tst_commonOptions LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commonOptions.cpp ${CMAKE_CURRENT_LIST_DIR}/commonOptionCases.h LIBS zrn_cli)
# Windows: zornflash-cli's console control events and the end of the session
# (run under wine with a prefix of its own; nothing is sent).
if(WIN32)
  zrn_add_qtest(NAME tst_consoleControlWin32 LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_consoleControlWin32.cpp LIBS zrn_cli user32)
endif()
