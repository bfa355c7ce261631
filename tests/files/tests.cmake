# Open page files, folder and page status, and the command-line front end.
docleaf_gtest(files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/page_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_test.cpp)

docleaf_gtest(files_cli_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp)
