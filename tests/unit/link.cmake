# Unit tests of the device link (packet format, discovery, upload, task cycle,
# a network that duplicates and floods, the watch of released interfaces).
foreach(t linkPacket linkDiscovery linkUpload linkTaskCycle linkNetworkFaults releaseWatch)
  zrn_add_qtest(NAME tst_${t} LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp
                ${CMAKE_CURRENT_LIST_DIR}/linkTestHelpers.h LIBS zrn_link zrn_store)
endforeach()
# The checks and journal of finished updates: SHA-256, the verifier on the
# device list, the journal's rows and the batch summary.
foreach(t sha256 updateVerifier updateJournal)
  zrn_add_qtest(NAME tst_${t} LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp
                ${CMAKE_CURRENT_LIST_DIR}/linkTestHelpers.h LIBS zrn_link zrn_store zrn_fleet)
endforeach()
# The address diagnosis over tables of adapters and reply sources.
zrn_add_qtest(NAME tst_addressDoctor LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addressDoctor.cpp
              ${CMAKE_CURRENT_LIST_DIR}/linkTestHelpers.h LIBS zrn_link zrn_store)
# The file of held locks on a device link: written before each opLock, the
# uploads' lines sent, the releases, a damaged file, a failed write, and the
# next start's journal rows and releases.
zrn_add_qtest(NAME tst_heldLocks LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_heldLocks.cpp
              ${CMAKE_CURRENT_LIST_DIR}/linkTestHelpers.h ${PROJECT_SOURCE_DIR}/tests/support/fakeWholeFile.h
              LIBS zrn_link zrn_store)
