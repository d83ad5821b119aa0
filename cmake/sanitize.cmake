# The sanitizer build (-DTL_SANITIZE=ON, clang only): every object of the program
# and its tests is built with AddressSanitizer and UndefinedBehaviorSanitizer, an
# undefined-behaviour report ends the program, and the code carries libFuzzer's
# coverage hooks so that the fuzz targets of tests/fuzz link against the same
# library. The GoogleTest programs link normally (with the sanitizer runtimes); only
# the fuzz targets link libFuzzer's main (tl_add_fuzz_target in tests/fuzz).
#
# `make test` configures this build in build-san beside the ordinary one and runs
# its tests after the ordinary ones.
option(TL_SANITIZE "Build with AddressSanitizer + UndefinedBehaviorSanitizer and libFuzzer coverage (clang)" OFF)

# Directories of tests/ that the sanitizer build leaves out: the pages' own tests run
# in node and gain nothing from a second build; the soak measures the resident memory of
# the shipped program, which the sanitizer's own bookkeeping would swamp.
set(TL_SANITIZE_SKIP_TEST_DIRS ui soak)
# The tests under a private X server (tl_add_x_gtest, tl_add_x_test) that the
# sanitizer build builds and runs; the others are left to the ordinary build (their
# programs are defined but not built). GTK, GDK and WebKit are not built with the
# sanitizer, so these add little over the display-free unit tests and cost a second
# run of the slowest tests.
set(TL_SANITIZE_X_TESTS shell_x_tests)

if(TL_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TL_SANITIZE needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # -O1 and line tables only: the build costs about half of -O2 -g, and the sanitizer
  # reports still name file and line of every frame.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
  set(TL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${TL_SANITIZE_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(${TL_SANITIZE_FLAGS})

  # The runtimes' default settings and leak suppressions, compiled into every
  # program of this build (ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS still win).
  add_library(tl_sanitize_defaults OBJECT ${CMAKE_SOURCE_DIR}/tests/fuzz/sanitize_defaults.cpp)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:tl_sanitize_defaults>")
endif()
