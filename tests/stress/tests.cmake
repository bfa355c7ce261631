# Reliability: many host threads at once (run under ThreadSanitizer by the
# test script), hostile documents, host services that fail mid-way, and the
# caches' memory bounds.
docleaf_gtest(stress_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/stress_test.cpp LABEL stress)
docleaf_gtest(hostile_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp)
docleaf_gtest(host_fault_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_faults_test.cpp)
docleaf_gtest(memory_bound_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_bound_test.cpp)
