# The host binding: records, base classes, trampolines, exports and the
# host's log and file services. Linked into every add-on library.
add_library(docleaf_kit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/addon_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_vfs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file.cpp)
target_include_directories(docleaf_kit PUBLIC ${PROJECT_SOURCE_DIR})

# An add-on library exports exactly the three entry points.
set(DOCLEAF_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/exports.map)
function(docleaf_addon_library target)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,docleaf_kit>")
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${DOCLEAF_EXPORTS_MAP} -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${DOCLEAF_EXPORTS_MAP})
endfunction()
