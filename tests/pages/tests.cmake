# JPEG encoding, page rendering and the page cache.

# The encoder on its own, on the static copy of the add-on's parts.
docleaf_gtest(pages_encoder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg_encoder_test.cpp
  LIBRARIES docleaf_addon_parts)

# Rendering and the page cache as the host sees them, through the built
# library.
docleaf_gtest(pages_render_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_render_test.cpp)
docleaf_gtest(pages_cache_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_cache_test.cpp)

# Hits and renders of the page cache, which the host cannot tell apart:
# the cache of the static copy, wired to the driver's host services.
docleaf_gtest(pages_cache_entries_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_cache_entries_test.cpp
  LIBRARIES docleaf_addon_parts)
