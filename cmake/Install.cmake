# What `cmake --install` puts where: the programs into bin, the data the console looks
# for into share/convowick (found from the executable as ../share/convowick), the
# desktop entry, the icon and the manual pages where the desktop and man look.
include(GNUInstallDirs)

install(TARGETS convowick guestlens-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(_res ${PROJECT_SOURCE_DIR}/resources)
install(FILES ${_res}/convowick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_res}/icons/convowick.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${_res}/charsets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/convowick/charsets
        FILES_MATCHING PATTERN "*.chr")
install(DIRECTORY ${_res}/sounds/ DESTINATION ${CMAKE_INSTALL_DATADIR}/convowick/sounds
        FILES_MATCHING PATTERN "*.wav")

# Manual pages, with the version filled in, compressed as Debian wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(_page convowick.1 guestlens-sim.1)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${_res}/man/${_page} ${CMAKE_BINARY_DIR}/man/${_page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${_page}.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_BINARY_DIR}/man/${_page} > ${CMAKE_BINARY_DIR}/man/${_page}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${_page} VERBATIM)
  list(APPEND _man_pages ${CMAKE_BINARY_DIR}/man/${_page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence (GPL-3.0-or-later) and the libraries' licences, in Debian's copyright
# format, and the package's change log; the full GPL text is LICENSE at the root.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
          > ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME convowick)
