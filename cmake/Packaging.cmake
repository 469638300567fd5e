# Installation layout and the Debian package.
#
#   cmake --install BUILD --prefix /usr/local
#   cpack -G DEB --config BUILD/CPackConfig.cmake      (or: cd BUILD && cpack -G DEB)

include(GNUInstallDirs)

# The programs the package holds; each has its manual page docs/man/<program>.1.
set(NODEGUARD_PROGRAMS lockbanr lockstamp lockdoor)

# The doc directory is named for the package, not for the CMake project.
set(NODEGUARD_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/nodeguard)

# Manual pages and the changelog are installed compressed, as Debian wants them:
# gzip -9 without the name and time stamp, so that the same sources give the
# same bytes.
find_program(NODEGUARD_GZIP gzip REQUIRED)
function(nodeguard_gzip source packed)
  get_filename_component(name ${source} NAME)
  get_filename_component(directory ${packed} DIRECTORY)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${directory}/${name}
    COMMAND ${NODEGUARD_GZIP} -9nf ${directory}/${name}
    DEPENDS ${source} VERBATIM)
endfunction()

set(nodeguard_packed_pages)
foreach(program IN LISTS NODEGUARD_PROGRAMS)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} has no manual page ${page}")
  endif()
  nodeguard_gzip(${page} ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  list(APPEND nodeguard_packed_pages ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
endforeach()
# A native package: the changelog is changelog.gz, not changelog.Debian.gz.
nodeguard_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_target(nodeguard_packed_docs ALL
                  DEPENDS ${nodeguard_packed_pages} ${PROJECT_BINARY_DIR}/doc/changelog.gz)

install(TARGETS ${NODEGUARD_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${nodeguard_packed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${NODEGUARD_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${NODEGUARD_DOC_DIR} OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${NODEGUARD_DOC_DIR}/examples
        USE_SOURCE_PERMISSIONS)
# The manual pages are installed once, under man1; the rest of docs/ is documentation.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${NODEGUARD_DOC_DIR}
        PATTERN man EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nodeguard)
set(CPACK_PACKAGE_VENDOR "Nodeguard developers")
set(CPACK_PACKAGE_CONTACT "Nodeguard developers <nodeguard@lists.nodeguard.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "busy-door marker and notice for multi-line BBS doors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nodeguard developers <nodeguard@lists.nodeguard.org>")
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
