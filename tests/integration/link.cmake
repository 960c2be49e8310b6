# The device link on real sockets: TQtUdpEndpoint, discovery, locking and
# uploads driven by the task timer against zrn-emulator, all inside a network
# lab that linkLab.sh builds and removes (needs root; skipped otherwise).
add_executable(tst_linkLab ${CMAKE_CURRENT_LIST_DIR}/tst_linkLab.cpp)
set_target_properties(tst_linkLab PROPERTIES AUTOMOC ON)
target_link_libraries(tst_linkLab PRIVATE zrn_common zrn_test_support Qt6::Test Qt6::Network zrn_link zrn_platform_qt)
add_dependencies(tst_linkLab zrn-emulator)
add_test(NAME tst_linkLab
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/linkLab.sh $<TARGET_FILE:tst_linkLab> $<TARGET_FILE:zrn-emulator>)
set_tests_properties(tst_linkLab PROPERTIES LABELS integration TIMEOUT 900 SKIP_RETURN_CODE 77)

# The Qt UDP endpoint on loopback only (no lab, no root): reading bursts in one
# wake-up, hold and resume, batched sends, a held port.
zrn_add_qtest(NAME tst_qtUdpEndpoint LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qtUdpEndpoint.cpp
  LIBS zrn_platform_qt Qt6::Network)

# The receive side of the Qt endpoint on loopback only (no lab): the receive
# buffer as large as the system allows, the link's line when it is too small
# for the interfaces, the order and time of each datagram read.
zrn_add_qtest(NAME tst_receiveBuffer LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receiveBuffer.cpp
  LIBS zrn_link zrn_store zrn_platform_qt Qt6::Network)
