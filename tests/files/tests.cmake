# Open page files, folder and page status, and the command-line front end.
docleaf_gtest(files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/page_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_test.cpp)

docleaf_gtest(files_cli_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp)
add_dependencies(files_cli_tests docleaf-host)
# Used when the environment does not name them, e.g. when the test binary is
# run by hand.
target_compile_definitions(files_cli_tests PRIVATE
  DOCLEAF_HOST_TOOL_PATH="$<TARGET_FILE:docleaf-host>"
  DOCLEAF_SOURCE_PATH="${PROJECT_SOURCE_DIR}")
