# KELVO_SANITIZE builds every target of the tree with AddressSanitizer and UndefinedBehaviorSanitizer:
# a use after free, a buffer overrun, a leak or undefined behaviour stops the program with a report
# instead of passing unseen. It is meant for a tree of its own (`make test-asan` uses build-asan/).
option(KELVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(KELVO_SANITIZE)
  set(kelvo_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Unoptimised, with line tables only: the reports' stack traces stay exact, and the tree builds in
  # a fraction of the release tree's time (the tests wait on jj, not on Kelvo's own code).
  add_compile_options(${kelvo_sanitize_flags} -O0 -g1)
  add_link_options(${kelvo_sanitize_flags})
  # Each of the ~90 test programs links the whole application with its debug lines: GNU ld takes
  # minutes for one of them, lld (threaded) a fraction of that. Without lld the tree still builds.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KELVO_LINKER_LLD)
  if(KELVO_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
  # Every test under the sanitizers stops at the first finding, and the leak report names only what
  # the suppression file does not explain (each entry there says why it is there).
  # new_delete_type_mismatch is off because Chromium inside QtWebEngine 6.4 trips it whenever a web
  # page goes (~WebContentsAdapter frees an 88-byte object of its own as a 24-byte one, both ends in
  # libQt6WebEngineCore), and ASan cannot suppress that kind by library. Kelvo's own side of it, a
  # delete through a base without a virtual destructor, is an error of the compiler's warnings.
  set(KELVO_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_init_order=1:check_initialization_order=1:new_delete_type_mismatch=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=${CMAKE_SOURCE_DIR}/cmake/sanitizer/ubsan.supp"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/sanitizer/lsan.supp:print_suppressions=0")
else()
  set(KELVO_SANITIZER_ENVIRONMENT)
endif()
