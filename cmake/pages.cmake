# The embedded page table: every file of the built pages (ui/dist, written by
# `npm run build` in ui/) goes Brotli-compressed into a generated source. Without
# built pages a placeholder table is generated so that native-only builds work.
pkg_check_modules(TL_PAGEGEN_DEPS REQUIRED IMPORTED_TARGET libbrotlienc libsodium)
add_executable(tl_page_table_gen ${CMAKE_SOURCE_DIR}/tools/page_table_gen.cpp)
target_link_libraries(tl_page_table_gen PRIVATE PkgConfig::TL_PAGEGEN_DEPS)

set(TL_IPC_SCRIPT ${CMAKE_SOURCE_DIR}/src/shell/bridge_script.js)
set(TL_PAGES_DIR ${CMAKE_SOURCE_DIR}/ui/dist)
if(EXISTS ${TL_PAGES_DIR}/index.html)
  file(GLOB_RECURSE TL_PAGE_FILES CONFIGURE_DEPENDS ${TL_PAGES_DIR}/*)
else()
  message(WARNING "ui/dist has no built pages (run `make pages` or `npm run build` in ui/): "
                  "embedding placeholder pages")
  set(TL_PAGES_DIR ${TL_GENERATED_DIR}/placeholder-pages)
  foreach(page index overlay selection)
    file(WRITE ${TL_PAGES_DIR}/${page}.html
      "<!doctype html>\n<html lang=\"de\" class=\"dark\"><head><meta charset=\"UTF-8\"><title>Quorvane</title></head>"
      "<body><div id=\"root\">Die Seiten sind nicht gebaut.</div></body></html>\n")
  endforeach()
  set(TL_PAGE_FILES ${TL_PAGES_DIR}/index.html ${TL_PAGES_DIR}/overlay.html ${TL_PAGES_DIR}/selection.html)
endif()

add_custom_command(OUTPUT ${TL_GENERATED_DIR}/embedded_pages.cpp
  COMMAND tl_page_table_gen ${TL_GENERATED_DIR}/embedded_pages.cpp ${TL_PAGES_DIR} ${TL_IPC_SCRIPT}
  DEPENDS tl_page_table_gen ${TL_PAGE_FILES} ${TL_IPC_SCRIPT}
  COMMENT "Generating the embedded page table")
list(APPEND TL_GENERATED_SOURCES ${TL_GENERATED_DIR}/embedded_pages.cpp)
