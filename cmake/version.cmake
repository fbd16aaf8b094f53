# The version header, build/generated/tarvelin_version.h: the version of project(), the git
# commit of the checkout (empty outside one) and where the documentation is installed. It is
# rewritten at every build, but only when its text changes, so a new commit recompiles the few
# files that print the version and nothing else.
set(TARVELIN_VERSION_HEADER ${PROJECT_BINARY_DIR}/generated/tarvelin_version.h)
add_custom_target(tarvelin_version_header
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${TARVELIN_VERSION_HEADER}
          -DVERSION=${PROJECT_VERSION}
          -DDOC_DIR=${CMAKE_INSTALL_FULL_DOCDIR}
          -DBIN_DIR=${CMAKE_INSTALL_BINDIR}
          -DDOC_DIR_IN_PREFIX=${CMAKE_INSTALL_DOCDIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/version_header.cmake
  BYPRODUCTS ${TARVELIN_VERSION_HEADER}
  COMMENT "Version header"
  VERBATIM)

add_library(tarvelin_version INTERFACE)
target_include_directories(tarvelin_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
add_dependencies(tarvelin_version tarvelin_version_header)
