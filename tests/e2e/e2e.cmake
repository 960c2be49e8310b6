# zrn_e2e_test(NAME TIMEOUT SCRIPT [ARG...]): the test NAME runs SCRIPT of
# this folder with bash and the ARGs, labelled e2e, bounded to TIMEOUT
# seconds and skipped when the script exits with 77 (no root, a tool
# missing).
function(zrn_e2e_test name timeout script)
  add_test(NAME ${name} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${timeout} SKIP_RETURN_CODE 77)
endfunction()

# The real program under Xvfb inside a network namespace lab, against
# zrn-emulator and a local firmware web server (run_e2e.sh; needs root and
# the X tools of scripts/install-deps.sh, skipped otherwise).
zrn_e2e_test(e2e_zornflash 300 run_e2e.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator>)
# "Update all outdated" over nine emulated interfaces (one refusing a line,
# one keeping its old version), in each language: summary, panel marks,
# journal and wire (run_batch_e2e.sh; same needs as above).
foreach(lang en pt-br)
  zrn_e2e_test(e2e_batch_${lang} 300 run_batch_e2e.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator> ${lang})
endforeach()

# zornflash-cli inside a namespace lab (no display): discover, update with
# verification and journal, a refused line, Ctrl-C and SIGHUP, a held port,
# download, doctor, an interface on a newer version, a lock never granted
# and an empty firmware file.
zrn_e2e_test(e2e_cli 600 cli_e2e.sh $<TARGET_FILE:zornflash-cli> $<TARGET_FILE:zrn-emulator>)

# The address doctor in the window: an interface outside the host's network
# and two on one address, their log lines and the panel's warning, the
# question before an IP reset of several interfaces (run_doctor_e2e.sh).
foreach(lang en pt-br)
  zrn_e2e_test(e2e_doctor_${lang} 300 run_doctor_e2e.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator> ${lang})
endforeach()

# The real program under Xvfb in a lab against forged datagrams and 6,500
# emulated interfaces (run_e2e_hostile.sh; needs root, skipped otherwise).
zrn_e2e_test(e2e_hostileNetwork 600 run_e2e_hostile.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator>)

# The end of the window program (window closed with its question, SIGTERM,
# SIGINT, SIGHUP) releases every interface it locked: opUnlock on the wire, the
# upload under way cancelled in the journal, all found again by zornflash-cli
# discover (run_end_e2e.sh; same needs as above).
zrn_e2e_test(e2e_end 300 run_end_e2e.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator>
             $<TARGET_FILE:zornflash-cli>)

# The program told to end (SIGTERM, SIGINT, SIGHUP) with a dialog of its own
# open: the download dialog under way and with its result, the adapter
# dialog, the Ctrl+U confirmation during an upload; it ends within 5 s, and
# what it had locked is released (run_end_dialogs_e2e.sh; same needs as above).
add_test(NAME e2e_end_dialogs
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_end_dialogs_e2e.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator>)
set_tests_properties(e2e_end_dialogs PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77)

# zornflash-cli update --all-outdated over a fleet of 40 emulated interfaces
# (tests/e2e/fleet40.sh: outdated, current, one newer, one refusing a line,
# one never locking): results, wire and journal (cli_fleet40_e2e.sh).
zrn_e2e_test(e2e_cli_fleet40 400 cli_fleet40_e2e.sh $<TARGET_FILE:zornflash-cli> $<TARGET_FILE:zrn-emulator>)

# zornflash-cli over a fleet of 40 that must finish (cli_finish_e2e.sh):
# update --retries 2 with two interfaces losing an acknowledgement in their
# first upload and one whose lock comes 5 s late; watch with emulator
# processes coming and going, ended by SIGTERM; a file named with no version
# beside the others and --version of it; the progress on a terminal (pty)
# with stderr to a file and on it; the line about an empty firmware folder.
zrn_e2e_test(e2e_cli_finish 600 cli_finish_e2e.sh $<TARGET_FILE:zornflash-cli> $<TARGET_FILE:zrn-emulator>)

# The Fleet window over the same fleet of 40, in each language, by keyboard
# only: Ctrl+L, the outdated rows selected and updated, the results and the
# failures (first) read back from the window's CSV export; wire and journal
# (run_fleet40_e2e.sh; needs root and the X tools, skipped otherwise).
foreach(lang en pt-br)
  zrn_e2e_test(e2e_fleet40_${lang} 400 run_fleet40_e2e.sh $<TARGET_FILE:zornflash> $<TARGET_FILE:zrn-emulator> ${lang})
endforeach()

# zornflash-cli over a faulty network: zrn-impair in place of the lab's
# bridge drops, duplicates, delays and reorders the datagrams; per row of the
# matrix, an interface may be verified only if it received the file whole,
# once and in order, and one that is not is released (run_impaired_e2e.sh;
# needs root, skipped otherwise).
if(TARGET zrn-impair)
  # zrn-impair's targeted faults (--at) on their own: the K-th datagram of an
  # opcode of each ID dropped, duplicated or held, in both directions, as a
  # small sender and peer see it (run_impair_targeted.sh).
  zrn_e2e_test(e2e_impairTargetedFaults 60 run_impair_targeted.sh $<TARGET_FILE:zrn-impair>)
  zrn_e2e_test(e2e_impairedNetwork 900 run_impaired_e2e.sh $<TARGET_FILE:zornflash-cli> $<TARGET_FILE:zrn-emulator>
               $<TARGET_FILE:zrn-impair> --rows random)
  # The rows of targeted faults near the end of the file and on the release:
  # a line or an acknowledgement twice with the last line late (a host that
  # counts acknowledgements would call it verified), and the first opUnlock
  # after a line time-out lost (the host must send it again).
  zrn_e2e_test(e2e_impairedNetworkTargeted 600 run_impaired_e2e.sh $<TARGET_FILE:zornflash-cli>
               $<TARGET_FILE:zrn-emulator> $<TARGET_FILE:zrn-impair> --rows targeted)
endif()

# Uploads that cannot end well must not strand an interface: the firmware
# file rewritten in place while it is sent (failed, no final datagram), and
# the host's adapter down in the middle of a batch and up again (time-out,
# the release sent once the adapter is back); every interface unlocked at
# the end (run_strand_e2e.sh; needs root, skipped otherwise).
if(TARGET zrn-impair)
  zrn_e2e_test(e2e_strand 400 run_strand_e2e.sh $<TARGET_FILE:zornflash-cli> $<TARGET_FILE:zrn-emulator>
               $<TARGET_FILE:zrn-impair>)
endif()

# Nothing stays locked after a run killed with SIGKILL: zornflash-cli killed
# in the middle of a batch, then the next command's note on stderr, the
# journal's "interrupted" rows and zornflash-cli release; the window killed
# while uploading, and the question at its next start answered Release
# (run_heldLocks_e2e.sh; needs root, the window's half the X tools).
zrn_e2e_test(e2e_heldLocks 400 run_heldLocks_e2e.sh $<TARGET_FILE:zornflash-cli> $<TARGET_FILE:zrn-emulator>
             $<TARGET_FILE:zornflash>)

# zornflash-cli.exe of scripts/windows.sh under wine64 in a lab, with a wine
# prefix whose wineserver runs in the lab (tests/e2e/wineLab.sh): download,
# discover, update --all-outdated judged by the transcripts and the journal,
# doctor, a held port (run_wine_cli_e2e.sh; skipped without root, wine64 or
# the Windows build).
set(ZRN_WINDOWS_CLI "${PROJECT_SOURCE_DIR}/build-windows/zornflash-cli.exe" CACHE FILEPATH
    "zornflash-cli.exe of scripts/windows.sh, for the tests under wine")
zrn_e2e_test(e2e_wine_cli 300 run_wine_cli_e2e.sh ${ZRN_WINDOWS_CLI} $<TARGET_FILE:zrn-emulator>)
# Ctrl-C in the middle of an upload under wine, three times by SIGINT and
# once typed on a console: each time the interface is released (opUnlock,
# unlocked, journal row cancelled) and the exit code is 130.
zrn_e2e_test(e2e_wine_cli_ctrl_c 300 run_wine_cli_e2e.sh ${ZRN_WINDOWS_CLI} $<TARGET_FILE:zrn-emulator> --ctrl-c)
# zornflash.exe of scripts/windows.sh under wine64 and Xvfb in a lab (a
# wineserver of its own in the lab, tests/e2e/wineLab.sh): the download
# dialog from the lab's web server, the adapter dialog, the three interfaces
# found, Ctrl+U and Enter update the outdated one (transcript whole, journal
# row verified), Ctrl+L opens the Fleet window, closing the main window
# releases every interface (run_wine_gui_e2e.sh; skipped without root,
# wine64, Xvfb or the Windows build).
set(ZRN_WINDOWS_GUI "${PROJECT_SOURCE_DIR}/build-windows/zornflash.exe" CACHE FILEPATH
    "zornflash.exe of scripts/windows.sh, for the tests under wine")
zrn_e2e_test(e2e_wine_gui 300 run_wine_gui_e2e.sh ${ZRN_WINDOWS_GUI} $<TARGET_FILE:zrn-emulator>)
