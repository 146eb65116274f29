# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Installing the game as a distribution installs one:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
#   cmake --build build-release && cmake --install build-release --prefix /usr
# The Debian package is made from debian/, which installs this way too and adds the
# copyright file and the changelog itself.
include(GNUInstallDirs)

# Games go to a folder of their own below the prefix, as on Debian.
set(STAVREK_INSTALL_GAMEDIR games CACHE STRING "Where the program goes, below the prefix")
# The desktop entry's and the AppStream metadata's id: reverse DNS under a top-level
# domain that is reserved for names that cannot exist.
set(STAVREK_ID invalid.stavrek.Stavrek)
set(STAVREK_DIST ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS stavrek RUNTIME DESTINATION ${STAVREK_INSTALL_GAMEDIR})

# The desktop entry names the program by its full path, which is known only once the
# prefix is: cmake --install --prefix may choose another than the configured one.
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

# Ninja makes the folder of an output itself, make does not.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)

# The manual page, compressed as a package wants it; man reads compressed pages
# everywhere.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/stavrek.6.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${STAVREK_DIST}/stavrek.6 -DOUT=${CMAKE_BINARY_DIR}/dist/stavrek.6.gz
          -P ${STAVREK_DIST}/gzip.cmake
  DEPENDS ${STAVREK_DIST}/stavrek.6 ${STAVREK_DIST}/gzip.cmake)
add_custom_target(stavrek_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/stavrek.6.gz)
install(FILES ${CMAKE_BINARY_DIR}/dist/stavrek.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The shared Hall of Fame's server, with its manual page and its systemd unit, which names
# the installed programs by their full paths as the desktop entry does.
if(STAVREK_SERVER)
  set(STAVREK_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
      "Where the server's systemd unit goes, below the prefix")
  install(TARGETS stavrek-server RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
  install(CODE "
    foreach(Each GAMEDIR SBINDIR)
      if(Each STREQUAL GAMEDIR)
        set(Dir \"${STAVREK_INSTALL_GAMEDIR}\")
      else()
        set(Dir \"${CMAKE_INSTALL_SBINDIR}\")
      endif()
      if(NOT IS_ABSOLUTE \"\${Dir}\")
        set(Dir \"\${CMAKE_INSTALL_PREFIX}/\${Dir}\")
      endif()
      set(STAVREK_\${Each} \"\${Dir}\")
    endforeach()
    set(STAVREK_PROGRAM \"\${STAVREK_GAMEDIR}/stavrek\")
    set(STAVREK_SERVER_PROGRAM \"\${STAVREK_SBINDIR}/stavrek-server\")
    configure_file(\"${STAVREK_DIST}/stavrek-server.service.in\"
                   \"${CMAKE_BINARY_DIR}/dist/stavrek-server.service\" @ONLY)
  ")
  install(FILES ${CMAKE_BINARY_DIR}/dist/stavrek-server.service DESTINATION ${STAVREK_SYSTEMD_UNIT_DIR})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/stavrek-server.8.gz
    COMMAND ${CMAKE_COMMAND} -DIN=${STAVREK_DIST}/stavrek-server.8
            -DOUT=${CMAKE_BINARY_DIR}/dist/stavrek-server.8.gz -P ${STAVREK_DIST}/gzip.cmake
    DEPENDS ${STAVREK_DIST}/stavrek-server.8 ${STAVREK_DIST}/gzip.cmake)
  add_custom_target(stavrek_server_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/stavrek-server.8.gz)
  install(FILES ${CMAKE_BINARY_DIR}/dist/stavrek-server.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endif()
