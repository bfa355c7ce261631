# The first-render race, run as many fresh processes; it runs in every tree,
# and the sanitizer tree is where the fault shows most. docleaf_nowarmup is
# the library without its renderer warm-up, built only so the race can be
# shown to catch the fault (DOCLEAF_LIBRARY=... first_render_race [RUNS]).
docleaf_pdf_library(docleaf_nowarmup)
target_compile_definitions(docleaf_nowarmup PRIVATE DOCLEAF_DISABLE_WARMUP)

add_executable(first_render_race ${CMAKE_CURRENT_LIST_DIR}/first_render_race.cpp)
target_link_libraries(first_render_race PRIVATE docleaf_host_driver docleaf_test_support
  Threads::Threads)
add_dependencies(first_render_race docleaf docleaf_nowarmup)

docleaf_gtest(warmup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/warmup_test.cpp LABEL race)
target_compile_definitions(warmup_tests PRIVATE
  FIRST_RENDER_RACE="$<TARGET_FILE:first_render_race>")
add_dependencies(warmup_tests first_render_race)
