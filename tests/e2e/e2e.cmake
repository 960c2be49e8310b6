# The real program under Xvfb inside a network namespace lab, against
# zrn-emulator and a local firmware web server (run_e2e.sh; needs root and
# the X tools of scripts/install-deps.sh, skipped otherwise).
add_test(NAME e2e_zornflash
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_e2e.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator>)
set_tests_properties(e2e_zornflash PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77)

# The real program under Xvfb in a lab against forged datagrams and 6,500
# emulated interfaces (run_e2e_hostile.sh; needs root, skipped otherwise).
add_test(NAME e2e_hostileNetwork
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_e2e_hostile.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator>)
set_tests_properties(e2e_hostileNetwork PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
