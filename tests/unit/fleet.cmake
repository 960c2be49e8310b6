# Unit tests of the fleet: the fleet model's transitions, its watchers, the
# journal's last rows and the bound; the batch runner's start path, plan,
# starts, results and summary.
foreach(t fleet batchRunner)
  zrn_add_qtest(NAME tst_${t} LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp
                ${CMAKE_CURRENT_LIST_DIR}/fleetTestHelpers.h ${CMAKE_CURRENT_LIST_DIR}/linkTestHelpers.h
                LIBS zrn_fleet)
endforeach()
zrn_add_qtest(NAME tst_batchProgress LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_batchProgress.cpp LIBS zrn_fleet)
zrn_add_qtest(NAME tst_retry LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_retry.cpp LIBS zrn_fleet)
