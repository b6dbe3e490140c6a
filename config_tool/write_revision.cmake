# Writes the header with the source revision (40 hexadecimal digits, zeros outside a git checkout) and
# the package version; the file is rewritten only when its text changes, so builds stay incremental.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "0000000000000000000000000000000000000000")
endif()
set(text "#pragma once\n#define QTK_GIT_SHA \"${revision}\"\n#define QTK_PACKAGE_VERSION \"${VERSION}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
