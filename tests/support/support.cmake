# Fixtures shared by the tests and benchmarks: PDF generation (plus qpdf
# encryption), JPEG decoding and scratch directories. Deliberately free of
# poppler, so the add-on's use of it is the only one under test.
add_library(docleaf_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pdf_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_encrypt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_pdfs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_encode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cpp)
target_include_directories(docleaf_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(docleaf_test_support PUBLIC JPEG::JPEG)

# Regenerates examples/sample.pdf; built only on request.
add_executable(docleaf_make_sample EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/make_sample.cpp)
target_link_libraries(docleaf_make_sample PRIVATE docleaf_test_support)
