# Runs in cpack after the install into the staging directory and adds what Debian asks of
# every binary package and `cmake --install` does not install: the copyright file, the
# changelog, the man pages compressed (gzip -9n: no name or time stamp inside), and the
# binaries without the compiler's .comment and .note sections, as Debian's own tools strip
# them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# Without dpkg-shlibdeps (dpkg-dev) or file, CPack only warns and makes a package with no
# Depends, which installs on a system without libarchive and then fails to start: refused
# here, loudly. Found as a shell finds them, on PATH.
foreach(tool dpkg-shlibdeps file)
  find_program(found_${tool} ${tool} NO_CACHE NO_DEFAULT_PATH PATHS ENV PATH)
  if(NOT found_${tool})
    message(FATAL_ERROR "stage.cmake: ${tool} not found: a package built without it would "
                        "name no dependencies. Install it first: apt install dpkg-dev file")
  endif()
endforeach()

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc_dir ${root}/${CPACK_TARVELIN_DOC_DIR})
if(NOT EXISTS ${doc_dir}/README.md)
  message(FATAL_ERROR "stage.cmake: no README.md staged in ${doc_dir}")
endif()
find_program(GZIP gzip REQUIRED)

# Dates from git when built from a checkout: the years of the first and the last commit for
# the copyright, the last commit's date for the changelog; otherwise the time of the build
# (SOURCE_DATE_EPOCH when set).
set(date "")
set(first_year "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CPACK_TARVELIN_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CPACK_TARVELIN_SOURCE_DIR} log -1 --format=%cD
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CPACK_TARVELIN_SOURCE_DIR} log --reverse
                          --format=%cd --date=format:%Y
                  OUTPUT_VARIABLE first_year OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX MATCH "^[0-9]+" first_year "${first_year}")
endif()
if(date STREQUAL "")
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
string(REGEX MATCH " ([0-9][0-9][0-9][0-9]) " last_year "${date}")
set(last_year ${CMAKE_MATCH_1})
if(first_year STREQUAL "" OR first_year STREQUAL last_year)
  set(YEARS ${last_year})
else()
  set(YEARS "${first_year}-${last_year}")
endif()
configure_file(${CPACK_TARVELIN_SOURCE_DIR}/packaging/deb/copyright.in ${doc_dir}/copyright @ONLY)

# A package built from the tree: one changelog entry, for this version.
file(WRITE ${doc_dir}/changelog
     "tarvelin (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Version ${CPACK_PACKAGE_VERSION}, packaged from the source tree with CPack.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")

file(GLOB pages ${root}/${CPACK_TARVELIN_MAN_DIR}/man1/*.1)
foreach(file ${doc_dir}/changelog ${pages})
  execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "stage.cmake: gzip ${file} failed")
  endif()
endforeach()

file(GLOB binaries ${root}/${CPACK_TARVELIN_BIN_DIR}/*)
foreach(file ${binaries})
  # Only compiled programs have sections to strip; a shell script there (tarvelin-guest,
  # tarvelin-nodelist-feed) is left as it is.
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND ${CPACK_TARVELIN_STRIP} --remove-section=.comment --remove-section=.note
                          ${file}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "stage.cmake: strip ${file} failed")
  endif()
endforeach()
