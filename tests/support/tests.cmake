# The fixtures' own checks, against poppler directly: what the tests build
# must be what they mean to build.
add_executable(support_self_test ${CMAKE_CURRENT_LIST_DIR}/self_test.cpp)
target_link_libraries(support_self_test PRIVATE docleaf_test_support PkgConfig::POPPLER_CPP
  GTest::gtest GTest::gtest_main)
gtest_discover_tests(support_self_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
