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
