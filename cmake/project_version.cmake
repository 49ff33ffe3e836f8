# Script mode (cmake -P): writes program_version.h and version.txt into
# OUT_DIR with the program's version, taken from `git describe` in SOURCE_DIR
# unless VERSION_OVERRIDE names one. Run on every build; the files are only
# rewritten when the version changed, so nothing recompiles needlessly.
#
# A tag "v1.2.3" (or "1.2.3") gives "1.2.3", "1.2.3-4-gabc1234" four commits
# later, and "-dirty" with uncommitted changes. Without any tag the version is
# "0.0.0-<commits>-g<hash>", so it still grows with every commit.
set(version "${VERSION_OVERRIDE}")
set(numbers "0,0,0,0")
if(version STREQUAL "")
  execute_process(COMMAND git describe --tags --always --dirty --abbrev=7
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE described
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed OR described STREQUAL "")
    set(version "0.0.0-sem-git")
  elseif(described MATCHES "^v?([0-9]+)\\.([0-9]+)\\.([0-9]+)(-([0-9]+)-g)?")
    set(count "${CMAKE_MATCH_5}")
    if(count STREQUAL "")
      set(count 0)
    endif()
    set(numbers "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${count}")
    string(REGEX REPLACE "^v" "" version "${described}")
  else()
    execute_process(COMMAND git rev-list --count HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
                    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT count MATCHES "^[0-9]+$")
      set(count 0)
    endif()
    set(version "0.0.0-${count}-g${described}")
    set(numbers "0,0,0,${count}")
  endif()
endif()
# Each part of a Windows file version holds at most 65535.
string(REPLACE "," ";" parts "${numbers}")
set(capped "")
foreach(part IN LISTS parts)
  if(part GREATER 65535)
    set(part 65535)
  endif()
  list(APPEND capped "${part}")
endforeach()
string(REPLACE ";" "," numbers "${capped}")

set(header "// Generated at build time by cmake/project_version.cmake.
// Plain macros: read by the C++ code and by the resource compiler.
#pragma once
#define QUILLMORE_VERSION_TEXT \"${version}\"
#define QUILLMORE_VERSION_NUMBERS ${numbers}
")
set(out "${OUT_DIR}/program_version.h")
set(old "")
if(EXISTS "${out}")
  file(READ "${out}" old)
endif()
if(NOT old STREQUAL header)
  file(WRITE "${out}" "${header}")
endif()
set(old "")
if(EXISTS "${OUT_DIR}/version.txt")
  file(READ "${OUT_DIR}/version.txt" old)
endif()
if(NOT old STREQUAL "${version}\n")
  file(WRITE "${OUT_DIR}/version.txt" "${version}\n")
endif()
