# The PDF page file system, and the docleaf library itself.
set(DOCLEAF_ADDON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/my_addon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_encoder.cpp)

function(docleaf_pdf_library target)
  docleaf_addon_library(${target} ${DOCLEAF_ADDON_SOURCES})
  target_link_libraries(${target} PRIVATE PkgConfig::POPPLER_CPP JPEG::JPEG Threads::Threads)
endfunction()

docleaf_pdf_library(docleaf)

# The add-on's parts as a static library, for tests of its pure functions
# and of the encoder.
add_library(docleaf_addon_parts STATIC ${DOCLEAF_ADDON_SOURCES})
target_link_libraries(docleaf_addon_parts PUBLIC docleaf_kit PkgConfig::POPPLER_CPP JPEG::JPEG
  Threads::Threads)
