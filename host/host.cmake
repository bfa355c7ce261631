# Our host driver (a library the tests and benchmarks link) and its
# command-line front end.
add_library(docleaf_host_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/host_driver.cpp)
target_include_directories(docleaf_host_driver PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(docleaf_host_driver PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)
target_compile_definitions(docleaf_host_driver PRIVATE
  DOCLEAF_LIBRARY_PATH="$<TARGET_FILE:docleaf>")
add_dependencies(docleaf_host_driver docleaf)

add_executable(docleaf-host ${CMAKE_CURRENT_LIST_DIR}/docleaf_host_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_file.cpp)
target_link_libraries(docleaf-host PRIVATE docleaf_host_driver)
