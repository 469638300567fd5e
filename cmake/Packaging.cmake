# Installation layout and the Debian package.
#
#   cmake --install BUILD --prefix /usr/local
#   cpack -G DEB --config BUILD/CPackConfig.cmake      (or: cd BUILD && cpack -G DEB)

include(GNUInstallDirs)

# The doc directory is named for the package, not for the CMake project.
set(NODEGUARD_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/nodeguard)

install(TARGETS lockbanr lockstamp lockdoor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/lockbanr.1 ${PROJECT_SOURCE_DIR}/docs/man/lockstamp.1
              ${PROJECT_SOURCE_DIR}/docs/man/lockdoor.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${NODEGUARD_DOC_DIR} OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${NODEGUARD_DOC_DIR}/examples
        USE_SOURCE_PERMISSIONS)
# The manual pages are installed once, under man1; the rest of docs/ is documentation.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${NODEGUARD_DOC_DIR}
        PATTERN man EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nodeguard)
set(CPACK_PACKAGE_VENDOR "Nodeguard developers")
set(CPACK_PACKAGE_CONTACT "Nodeguard developers <dev@nodeguard.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "busy-door marker and notice for multi-line BBS doors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nodeguard developers <dev@nodeguard.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "lockstamp runs before a door that serves one line at a time and writes the\n\
marker NODELOCK.DAT (who holds the door, on which BBS); lockbanr runs instead\n\
of the door while it is busy and shows the caller, over the FOSSIL-style line\n\
given by NODEGUARD_COM<n>, who is using it. lockdoor, the door command of\n\
every node, takes a lock so that one node at a time gets the door, and runs\n\
one or the other.")

# dpkg-shlibdeps (dpkg-dev) works out the library dependencies from the binaries;
# without it the two libraries every C++ program needs are named by hand.
find_program(NODEGUARD_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NODEGUARD_DPKG_SHLIBDEPS)
  execute_process(COMMAND ${NODEGUARD_DPKG_SHLIBDEPS} --version
                  RESULT_VARIABLE nodeguard_shlibdeps_result OUTPUT_QUIET ERROR_QUIET)
endif()
if(NODEGUARD_DPKG_SHLIBDEPS AND nodeguard_shlibdeps_result EQUAL 0)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
