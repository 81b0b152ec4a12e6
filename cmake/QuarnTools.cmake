# The programs the tests run besides the build, found once for the whole
# tree: QUARN_EMACS, QUARN_CTAGS, QUARN_CLANGD, QUARN_CLANG_FORMAT, QUARN_MAN,
# QUARN_STRACE.
#
# With QUARN_REQUIRE_TEST_TOOLS (`make check` and `make test` turn it on) a
# missing one fails the configure, naming its Debian package: a test that is
# not registered would otherwise pass unseen. Without it (a plain `make`)
# what needs a missing program is left out, and the configure says so once.
#
# A program not found is looked for again at the next configure: find_program
# searches anew while its cache entry ends in -NOTFOUND, and the Makefile
# configures again when one of these programs appeared or went.
option(QUARN_REQUIRE_TEST_TOOLS "Fail the configure when a program the tests run is missing" OFF)

# name|program|Debian package|what goes without it
set(quarn_tools
  "EMACS|emacs|emacs-nox|quarn.el is installed uncompiled, its tests and the demo's are not registered"
  "CTAGS|ctags|universal-ctags|the demo's tests are not registered"
  "CLANGD|clangd|clangd|the stand-in IDE's clangd tests skip themselves"
  "CLANG_FORMAT|clang-format|clang-format|the test 'format' fails"
  "MAN|man|man-db|the install test skips the manual page"
  "STRACE|strace|strace|the hostile-peer tests skip counting the bridge's waits")

set(quarn_missing_tools "")
set(quarn_missing_packages "")
foreach(tool IN LISTS quarn_tools)
  string(REPLACE "|" ";" tool "${tool}")
  list(GET tool 0 var)
  list(GET tool 1 program)
  list(GET tool 2 package)
  list(GET tool 3 without)
  find_program(QUARN_${var} ${program})
  if(NOT QUARN_${var})
    list(APPEND quarn_missing_tools "  ${program} (Debian package ${package}): ${without}")
    list(APPEND quarn_missing_packages ${package})
  endif()
endforeach()

if(quarn_missing_tools)
  list(JOIN quarn_missing_tools "\n" missing_text)
  list(JOIN quarn_missing_packages " " missing_packages)
  if(QUARN_REQUIRE_TEST_TOOLS)
    message(FATAL_ERROR
      "Programs the tests run are missing:\n${missing_text}\n"
      "Install them (apt-get install ${missing_packages}) or run "
      "scripts/install-deps.sh test, then configure again.")
  endif()
  message(STATUS "Not found, left out of this build:\n${missing_text}")
endif()
