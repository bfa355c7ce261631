# Page names, document paths, loading a PDF, the document cache and the
# folder listing.

# The pure URL helpers, linked directly.
docleaf_gtest(loading_names_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_names_test.cpp
  LIBRARIES docleaf_addon_parts)

# Everything else through the built library and the host driver.
docleaf_gtest(loading_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/loading_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/instance_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/load_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp
  LIBRARIES Threads::Threads)
