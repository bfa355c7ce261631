# Open page files, folder and page status, and the command-line front end.
docleaf_gtest(files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/page_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_test.cpp)

# Preloaded into docleaf-host to make its file writes fail on cue. It stays
# out of the sanitizers: it is loaded ahead of their runtime.
add_library(docleaf_file_faults MODULE ${CMAKE_CURRENT_LIST_DIR}/file_faults.cpp)
target_link_libraries(docleaf_file_faults PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(docleaf_file_faults PRIVATE -fno-sanitize=all)
target_link_options(docleaf_file_faults PRIVATE -fno-sanitize=all)

docleaf_gtest(files_cli_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp)
target_compile_definitions(files_cli_tests PRIVATE
  DOCLEAF_FILE_FAULTS_PATH="$<TARGET_FILE:docleaf_file_faults>")
add_dependencies(files_cli_tests docleaf_file_faults)
