# What `cmake --install` puts under the prefix, and nothing else:
#   bin/tarvelin, bin/tarvelin-nlc
#   share/man/man1/tarvelin.1, share/man/man1/tarvelin-nlc.1
#   share/doc/tarvelin/README.md
#   share/doc/tarvelin/examples/: TARVELIN.CFG (the demo node's) and every file of contrib/
#   (host wrappers, inetd and systemd units: whatever it holds when installed)
# scripts/check-install-tree checks exactly this list.

# The man pages carry the version of project() and the documentation directory.
set(TARVELIN_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
foreach(page tarvelin.1 tarvelin-nlc.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()

install(TARGETS tarvelin tarvelin-nlc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/tarvelin.1 ${PROJECT_BINARY_DIR}/man/tarvelin-nlc.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES demo/node/TARVELIN.CFG DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The whole folder, read at install time: files added to contrib/ need no change here.
# Scripts keep their execute bits (git keeps 755 or 644), so a sysop can copy and run them;
# Debian allows executables in the documentation only under examples/.
install(DIRECTORY contrib/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL
        USE_SOURCE_PERMISSIONS)
