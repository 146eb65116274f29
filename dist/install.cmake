# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Installing the game as a distribution installs one, and the Debian package made of it:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
#   cmake --build build-release && cmake --install build-release --prefix /usr
#   cd build-release && cpack -G DEB
include(GNUInstallDirs)

# Games go to a folder of their own below the prefix, as on Debian.
set(STAVREK_INSTALL_GAMEDIR games CACHE STRING "Where the program goes, below the prefix")
# The desktop entry's and the AppStream metadata's id: reverse DNS under a top-level
# domain that is reserved for names that cannot exist.
set(STAVREK_ID invalid.stavrek.Stavrek)
set(STAVREK_DIST ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS stavrek RUNTIME DESTINATION ${STAVREK_INSTALL_GAMEDIR})

# The desktop entry names the program by its full path, which is known only once the
# prefix is: cmake --install --prefix and cpack each choose their own.
install(CODE "
  if(IS_ABSOLUTE \"${STAVREK_INSTALL_GAMEDIR}\")
    set(STAVREK_PROGRAM \"${STAVREK_INSTALL_GAMEDIR}/stavrek\")
  else()
    set(STAVREK_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${STAVREK_INSTALL_GAMEDIR}/stavrek\")
  endif()
  configure_file(\"${STAVREK_DIST}/${STAVREK_ID}.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/dist/${STAVREK_ID}.desktop\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/dist/${STAVREK_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${STAVREK_DIST}/${STAVREK_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${STAVREK_ICONS}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The manual page and the changelog, compressed as the package wants them; man reads
# compressed pages everywhere.
set(STAVREK_COMPRESSED)
foreach(Pair "stavrek.6;stavrek.6.gz" "debian/changelog;changelog.gz")
  list(GET Pair 0 Source)
  list(GET Pair 1 Target)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/${Target}
    COMMAND ${CMAKE_COMMAND} -DIN=${STAVREK_DIST}/${Source} -DOUT=${CMAKE_BINARY_DIR}/dist/${Target}
            -P ${STAVREK_DIST}/gzip.cmake
    DEPENDS ${STAVREK_DIST}/${Source} ${STAVREK_DIST}/gzip.cmake)
  list(APPEND STAVREK_COMPRESSED ${CMAKE_BINARY_DIR}/dist/${Target})
endforeach()
add_custom_target(stavrek_docs ALL DEPENDS ${STAVREK_COMPRESSED})
install(FILES ${CMAKE_BINARY_DIR}/dist/stavrek.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
# Named after the package rather than the project, as the distribution does.
install(FILES ${STAVREK_DIST}/debian/copyright ${CMAKE_BINARY_DIR}/dist/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/stavrek)

# The Debian package: cpack -G DEB in the build folder makes stavrek_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stavrek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Stavrek developers")
set(CPACK_PACKAGE_CONTACT "Stavrek developers <stavrek@stavrek.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tile-matching puzzle game for the keyboard")
# Lines of the extended description stay below 80 characters, as Debian's tools want.
set(CPACK_PACKAGE_DESCRIPTION "\
Stavrek is a single-player tile-matching puzzle game from the days of DOS PCs
with a VGA display, a keyboard and the PC speaker, made anew with the same
screens, keys, sounds, rules and files.

You steer a block of three tiles over a board of 16 by 10 cells, cycle its
tiles and put it down wherever it stands. Every run of equal tiles that is long
enough, across, down or diagonal, vanishes and scores. Six levels, an optional
block timer, a saved game and a Hall of Fame of the ten best results.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are those of the libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
