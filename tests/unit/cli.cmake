# zornflash-cli's command line: accepted forms, help, and every mistake with
# its exit code and message.
zrn_add_qtest(NAME tst_cliArguments LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cliArguments.cpp LIBS zrn_cli)
zrn_add_qtest(NAME tst_cliReport LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cliReport.cpp LIBS zrn_cli)
