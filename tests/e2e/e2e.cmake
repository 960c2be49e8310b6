# The real program under Xvfb inside a network namespace lab, against
# zrn-emulator and a local firmware web server (run_e2e.sh; needs root and
# the X tools of scripts/install-deps.sh, skipped otherwise).
add_test(NAME e2e_zornflash
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_e2e.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator>)
set_tests_properties(e2e_zornflash PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77)

# zornflash-cli inside a namespace lab (no display): discover, update with
# verification and journal, a refused line, Ctrl-C, a held port, download.
add_test(NAME e2e_cli
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_e2e.sh $<TARGET_FILE:zornflash-cli> $<TARGET_FILE:zrn-emulator>)
set_tests_properties(e2e_cli PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
