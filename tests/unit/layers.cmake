# The stack of the sources: every #include runs down the stack (app -> ui ->
# fleet -> store -> link -> texts -> platform interfaces), Qt only in platform/qt, ui
# and app, the emulator apart. Fails naming the file and line of each wrong
# include; the self-test shows the checker catching each kind.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layerCheck COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/layerCheck.py ${PROJECT_SOURCE_DIR})
add_test(NAME layerCheck-self-test COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/layerCheck.py --self-test)
set_tests_properties(layerCheck layerCheck-self-test PROPERTIES LABELS unit TIMEOUT 60)
