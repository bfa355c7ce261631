# The host-boundary kit, driven through the real boundary: the built
# docleaf.so, and a test add-on built on the kit alone so the tests can put
# their own add-on and instance classes behind it.
docleaf_addon_library(kit_test_addon ${CMAKE_CURRENT_LIST_DIR}/test_addon.cpp)

docleaf_gtest(kit_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/exports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/addon_object_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/struct_handle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/instance_vfs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/directory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp
  LABEL kit)
target_compile_definitions(kit_tests PRIVATE
  KIT_TEST_ADDON_PATH="$<TARGET_FILE:kit_test_addon>")
add_dependencies(kit_tests kit_test_addon)
