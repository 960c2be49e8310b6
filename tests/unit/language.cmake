# Unit tests of the language texts and the stored language choice.
zrn_add_qtest(NAME tst_language LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_language.cpp LIBS zrn_texts)
zrn_add_qtest(NAME tst_textFill LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_textFill.cpp LIBS zrn_texts)
