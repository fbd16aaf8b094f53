# What `cmake --install` puts under the prefix, and nothing else:
#   bin/tarvelin, bin/tarvelin-nlc, bin/tarvelin-guest and bin/tarvelin-nodelist-feed (from
#   contrib/)
#   share/man/man1/tarvelin.1, tarvelin-nlc.1, tarvelin-nodelist-feed.1,
#   tarvelin-guest.1
#   share/doc/tarvelin/README.md, share/doc/tarvelin/docs/nodelist-feed.md
#   share/doc/tarvelin/examples/: TARVELIN.CFG (the demo node's) and every other file of contrib/
#   (host wrappers, inetd and systemd units: whatever it holds when installed)
# scripts/check-install-tree checks exactly this list. The Debian package adds what Debian
# requires of every package (packaging/deb/).

# The man pages carry the version of project() and the documentation directory: build/man/ the
# configured one (for reading in the build tree), the installed pages the one under the prefix
# they are installed to, known only at install time (`cmake --install --prefix DIR`, or the
# Debian package's /usr whatever the build was configured with).
set(TARVELIN_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
foreach(page tarvelin.1 tarvelin-nlc.1 tarvelin-nodelist-feed.1 tarvelin-guest.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_DOCDIR}")
  set(doc_dir_at_install "${CMAKE_INSTALL_DOCDIR}")
else()
  set(doc_dir_at_install "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}")
endif()
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(TARVELIN_DOC_DIR \"${doc_dir_at_install}\")
  foreach(page tarvelin.1 tarvelin-nlc.1 tarvelin-nodelist-feed.1 tarvelin-guest.1)
    configure_file(\"${PROJECT_SOURCE_DIR}/man/\${page}.in\"
                   \"${PROJECT_BINARY_DIR}/man-installed/\${page}\" @ONLY)
  endforeach()")

install(TARGETS tarvelin tarvelin-nlc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man-installed/tarvelin.1
              ${PROJECT_BINARY_DIR}/man-installed/tarvelin-nlc.1
              ${PROJECT_BINARY_DIR}/man-installed/tarvelin-nodelist-feed.1
              ${PROJECT_BINARY_DIR}/man-installed/tarvelin-guest.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/nodelist-feed.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The host pages, where the README's links find them beside it.
install(DIRECTORY docs/hosts/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/hosts
        FILES_MATCHING PATTERN "*.md")
install(FILES demo/node/TARVELIN.CFG DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The whole folder, read at install time: files added to contrib/ need no change here.
# Scripts keep their execute bits (git keeps 755 or 644), so a sysop can copy and run them;
# Debian allows executables in the documentation only under examples/.
install(DIRECTORY contrib/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL
        USE_SOURCE_PERMISSIONS PATTERN tarvelin-guest EXCLUDE
        PATTERN tarvelin-nodelist-feed EXCLUDE)
# The guest wrapper is a program the listener examples start, the nodelist feed one a mailer
# starts: they go beside the door.
install(PROGRAMS contrib/tarvelin-guest contrib/tarvelin-nodelist-feed
        DESTINATION ${CMAKE_INSTALL_BINDIR})

# The Debian package: `cpack -G DEB` in the build directory gives tarvelin_VERSION_ARCH.deb.
# It always installs under /usr, as Debian packages do, whatever prefix the build was
# configured with: the man pages are written for the prefix at install time, and the door's
# --help finds the README from where the installed program is.
set(TARVELIN_PACKAGE_MAINTAINER "Tarvelin developers <tarvelin@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TARVELIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet nodelist search door for bulletin-board systems")
# The long description; CPack puts the summary line before it and indents it for the control
# file (an empty line becomes the paragraph mark).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A BBS starts tarvelin for one caller on one node, after writing QuickBBS-style
drop files (DORINFO<n>.DEF, EXITINFO.BBS). The caller searches the FidoNet
nodelist by node number, BBS name, city, phone number or baud rate and pages
through the matching systems. Started with /V and an address, the door
verifies a visiting sysop instead and raises the caller's security level and
flags when the address is listed.

The package also holds tarvelin-nlc, which compiles FidoNet text nodelists
(plain or zipped) into the door's QNL_DAT.BBS.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries (libarchive, the C and C++ runtimes) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian's additions to the staged tree: the copyright file, the changelog, compressed man
# pages.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb/stage.cmake)
set(CPACK_TARVELIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TARVELIN_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_TARVELIN_MAN_DIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_TARVELIN_BIN_DIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_TARVELIN_STRIP ${CMAKE_STRIP})
include(CPack)
