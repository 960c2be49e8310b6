# zrn-emulator's command line: the contract the lab tests, the end-to-end
# tests and the demonstration rely on. None of these runs opens a socket.
function(zrn_emulator_usage_test name message)
  add_test(NAME zrn-emulator-${name} COMMAND zrn-emulator ${ARGN})
  set_tests_properties(zrn-emulator-${name} PROPERTIES LABELS unit TIMEOUT 30
    PASS_REGULAR_EXPRESSION "${message}")
endfunction()

zrn_emulator_usage_test(help "Usage: zrn-emulator --duration SECONDS --iface DEF" --help)
# A run is always bounded in time: --duration is required and capped.
zrn_emulator_usage_test(no-duration "--duration is required"
  --iface id=0A1B2C3D,ip=198.51.100.21)
zrn_emulator_usage_test(duration-too-long "--duration must be"
  --duration 86401 --iface id=0A1B2C3D,ip=198.51.100.21)
zrn_emulator_usage_test(bad-id "id must be 8 hexadecimal digits"
  --duration 5 --iface id=0A1B2C3,ip=198.51.100.21)
zrn_emulator_usage_test(never-and-delay "exclude each other"
  --duration 5 --iface id=0A1B2C3D,ip=198.51.100.21,lock=never,lock-delay=5)
zrn_emulator_usage_test(bad-after-done "after-done must be adopt or keep: \"replace\""
  --duration 5 --iface id=0A1B2C3D,ip=198.51.100.21,after-done=replace)
zrn_emulator_usage_test(count-zero "count must be 1\\.\\.10000: \"0\""
  --duration 5 --iface id=0A1B2C3D,ip=198.51.100.21,count=0)
zrn_emulator_usage_test(count-too-large "count must be 1\\.\\.10000: \"10001\""
  --duration 5 --iface id=0A1B2C3D,ip=198.51.100.21,count=10001)
zrn_emulator_usage_test(count-not-a-number "count must be 1\\.\\.10000: \"5x\""
  --duration 5 --iface id=0A1B2C3D,ip=198.51.100.21,count=5x)
# IDs are counted as 32-bit numbers and may not wrap round to 00000000.
zrn_emulator_usage_test(count-past-last-id "count=17 from id FFFFFFF0 goes past FFFFFFFF"
  --duration 5 --iface id=FFFFFFF0,ip=198.51.100.21,count=17)
# count=16 from FFFFFFF0 ends at FFFFFFFF itself: the duplicate proves it.
zrn_emulator_usage_test(count-up-to-last-id "two interfaces with ID FFFFFFFF at 198\\.51\\.100\\.21"
  --duration 5 --iface id=FFFFFFF0,ip=198.51.100.21,count=16 --iface id=FFFFFFFF,ip=198.51.100.21)
# Each interface of a count= definition is one interface of its own.
zrn_emulator_usage_test(count-overlaps "two interfaces with ID 0A1B2C42 at 198\\.51\\.100\\.21"
  --duration 5 --iface id=0A1B2C3D,ip=198.51.100.21,count=6 --iface id=0A1B2C42,ip=198.51.100.21,lock=never)

# The emulated interfaces without sockets (tools/zrn-emulator's core, driven
# datagram by datagram with the time stepped by the test) and the errors of
# its command line that the runs above do not show. POSIX, as the emulator:
# not one of the unit tests built for Windows.
if(NOT WIN32)
  zrn_add_qtest(NAME tst_emulatorCore LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_emulatorCore.cpp
                LIBS zrn_emulator_core)
endif()
