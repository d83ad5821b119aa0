# tl_embed_files(<out.cpp> <namespace> <name> <file> [<name> <file> ...])
# Writes a source that defines `std::string_view <namespace>::<name>()` for each
# file, returning its bytes unchanged. Re-generated when a file changes.
function(tl_embed_files out ns)
  set(args ${ARGN})
  set(deps)
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${j} file)
    list(APPEND deps ${file})
  endforeach()
  string(REPLACE ";" "," packed "${args}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNS=${ns} "-DARGS=${packed}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    COMMENT "Embedding configuration documents")
endfunction()
