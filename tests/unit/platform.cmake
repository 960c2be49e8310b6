# The Qt platform layer: settings store and task timer (no network here; the
# UDP endpoint is tested in its own network lab, see tests/integration).
# On Windows the store is the registry (tst_qtSettingsStoreWin32, run under
# wine with a prefix of its own), elsewhere a file.
if(WIN32)
  zrn_add_qtest(NAME tst_qtSettingsStoreWin32 LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qtSettingsStoreWin32.cpp LIBS zrn_platform_qt advapi32)
else()
  zrn_add_qtest(NAME tst_qtSettingsStore LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qtSettingsStore.cpp LIBS zrn_platform_qt)
endif()
zrn_add_qtest(NAME tst_taskTimer LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_taskTimer.cpp LIBS zrn_platform_qt)
# The ready IPv4 address of an interface (standard C++, platform/peerAddress.h).
zrn_add_qtest(NAME tst_peerAddress LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_peerAddress.cpp LIBS zrn_platform_api)
# The heap's free pages given back to the system (platform/heapMemory.h).
zrn_add_qtest(NAME tst_heapMemory LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_heapMemory.cpp LIBS zrn_platform_memory)
# Windows: the endpoint's Winsock socket holds its port alone, and asks for
# the receive buffer (loopback only, nothing sent; run under wine with a
# prefix of its own).
if(WIN32)
  zrn_add_qtest(NAME tst_nativeUdpSocketWin32 LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nativeUdpSocketWin32.cpp LIBS zrn_platform_qt ws2_32)
endif()
