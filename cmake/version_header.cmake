# Writes the version header (see version.cmake). Run as a script:
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=x.y.z -DDOC_DIR=... -DBIN_DIR=bin
#         -DDOC_DIR_IN_PREFIX=share/doc/tarvelin -P version_header.cmake
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(commit "")
  else()
    # Tracked files changed since that commit: the build is not the commit's.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
                            --untracked-files=no
                    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND NOT changes STREQUAL "")
      string(APPEND commit "-modified")
    endif()
  endif()
endif()

set(line "tarvelin ${VERSION}")
if(NOT commit STREQUAL "")
  string(APPEND line " (git ${commit})")
endif()

set(text "// Generated at build time by cmake/version_header.cmake from project() and git.
#pragma once

namespace tarvelin {

inline constexpr char kVersion[] = \"${VERSION}\";
// The git commit the door was built from (\"-modified\" after it when tracked files differed);
// empty when it was not built from a git checkout.
inline constexpr char kGitCommit[] = \"${commit}\";
// What --version prints.
inline constexpr char kVersionLine[] = \"${line}\";
// Where README.md and the example files are installed, as configured; and the program's and
// the documentation's directories under the prefix (\"bin\", \"share/doc/tarvelin\"), to find
// the documentation of a tree installed under another prefix.
inline constexpr char kDocDir[] = \"${DOC_DIR}\";
inline constexpr char kBinDirInPrefix[] = \"${BIN_DIR}\";
inline constexpr char kDocDirInPrefix[] = \"${DOC_DIR_IN_PREFIX}\";

}  // namespace tarvelin
")

set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
