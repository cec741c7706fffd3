# Writes the C++ source that names the commit the program is built from, and only when
# that name changed, so a build at the same commit recompiles nothing.
#   cmake -DSOURCE_DIR=<checkout> -DOUT=<file.cpp> [-DCOMMIT=<id>] -P build_commit.cmake
# COMMIT, when given (a build from a release tarball), wins over git; without either the
# commit is empty and the program names none.
if(NOT COMMIT)
  find_program(GIT git)
  if(GIT AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      set(COMMIT "")
    endif()
  endif()
endif()
string(REGEX REPLACE "[^0-9A-Za-z._+-]" "" COMMIT "${COMMIT}")
set(text "// Generated at build time; names the commit the program was built from.\n#include \"config/build_commit.hpp\"\n\nnamespace tb {\nconst char* const BuildCommit = \"${COMMIT}\";\n}  // namespace tb\n")
# Written only when the text differs from what the file holds.
file(CONFIGURE OUTPUT "${OUT}" CONTENT "${text}" @ONLY)
