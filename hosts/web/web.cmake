# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The browser build, with Emscripten:
#   emcmake cmake -S . -B build-web -G Ninja -DSTAVREK_WEB=ON && cmake --build build-web
# makes the page (build-web/page/: index.html, stavrek.HASH.js, stavrek.HASH.wasm) and the
# scripted console under node (build-web/stavrek-node.js), both on the game's libraries.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "STAVREK_WEB needs Emscripten's toolchain: configure with emcmake cmake")
endif()

# Emscripten's output loads under node without a fetch of its WebAssembly, which node 20's
# fetch cannot do from a file.
set(STAVREK_NODE_LINK -sENVIRONMENT=node -sNODERAWFS -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME)

find_program(STAVREK_NODE NAMES node nodejs REQUIRED)

# Debian's Emscripten runs its JavaScript optimizer on acorn from /usr/share/nodejs, which
# another node first on the PATH does not look in.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# The font converter runs under node at build time (without the threads flag that
# Emscripten's toolchain gives node, which node 20 no longer knows).
target_link_options(unifont_cp437 PRIVATE ${STAVREK_NODE_LINK})
set_target_properties(unifont_cp437 PROPERTIES CROSSCOMPILING_EMULATOR ${STAVREK_NODE}
  CXX_LINKER_LAUNCHER "${CMAKE_CXX_LINKER_LAUNCHER}")

# The page's host, on what the hosts share.
add_library(stavrek_hosts_web STATIC web_host.cpp)
target_link_libraries(stavrek_hosts_web PUBLIC stavrek_hosts)
target_compile_options(stavrek_hosts_web PRIVATE ${STAVREK_WARNINGS})

set(STAVREK_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})

# The icon, drawn as the native build draws it (tools/draw_icon.cpp), under node, where
# node's zlib encodes the PNG files in place of libpng (hosts/web/node_library.js). Only the
# icon theme's files are used: the page's manifest names them.
add_executable(draw_icon ${CMAKE_SOURCE_DIR}/tools/draw_icon.cpp)
target_link_libraries(draw_icon PRIVATE stavrek_display stavrek_hosts)
target_compile_options(draw_icon PRIVATE ${STAVREK_WARNINGS})
target_link_options(draw_icon PRIVATE ${STAVREK_NODE_LINK}
  --js-library ${STAVREK_WEB_DIR}/node_library.js)
set_target_properties(draw_icon PROPERTIES CROSSCOMPILING_EMULATOR ${STAVREK_NODE}
  LINK_DEPENDS ${STAVREK_WEB_DIR}/node_library.js)
set(STAVREK_ICONS ${CMAKE_BINARY_DIR}/icons)
set(STAVREK_ICON_FILES)
foreach(Size 16 32 48 64 128 256)
  list(APPEND STAVREK_ICON_FILES ${STAVREK_ICONS}/hicolor/${Size}x${Size}/apps/stavrek.png)
endforeach()
add_custom_command(OUTPUT ${STAVREK_ICON_FILES}
  COMMAND draw_icon ${STAVREK_ICONS} ${CMAKE_BINARY_DIR}/generated/window_icon.cpp
  DEPENDS draw_icon
  COMMENT "Drawing the icon from the tile pictures")

# The page. ASYNCIFY lets the program's blocking waits return to the browser.
# Emscripten's small allocator: 8 KB less WebAssembly than its default, which is made for
# programs that allocate much and from many threads.
add_executable(stavrek_page ${CMAKE_SOURCE_DIR}/shell/page_main.cpp ${STAVREK_WEB_DIR}/allocation.cpp)
target_link_libraries(stavrek_page PRIVATE stavrek_shell stavrek_host_list stavrek_hosts_web)
target_compile_options(stavrek_page PRIVATE ${STAVREK_WARNINGS})
target_link_options(stavrek_page PRIVATE
  -sENVIRONMENT=web
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['stavrek_wait','stavrek_keep_files','stavrek_lock_folder','stavrek_use_file']"
  -sEXIT_RUNTIME
  -sFORCE_FILESYSTEM
  -sMALLOC=emmalloc
  "-sEXPORTED_FUNCTIONS=['_main','_stavrek_key','_stavrek_key_text','_stavrek_break','_stavrek_show_now','_stavrek_visible','_stavrek_play_facts','_stavrek_import_room','_stavrek_import_largest','_stavrek_import_fault']"
  --js-library ${STAVREK_WEB_DIR}/library.js
  "SHELL:--pre-js ${STAVREK_WEB_DIR}/files.js")
# The page's own scripts, a concern each, in this order: the run makes StavrekPage, which
# the others fill in, and each uses only those before it as it loads.
set(STAVREK_PAGE_SCRIPTS run messages screen speaker keys touch pads reader downloads recordings
    runs send import buttons api start)
list(TRANSFORM STAVREK_PAGE_SCRIPTS PREPEND ${STAVREK_WEB_DIR}/page/)
list(TRANSFORM STAVREK_PAGE_SCRIPTS APPEND .js)
foreach(Script ${STAVREK_PAGE_SCRIPTS})
  target_link_options(stavrek_page PRIVATE "SHELL:--pre-js ${Script}")
endforeach()
# The script's local names shortened and its code compressed by Debian's terser: a
# quarter off Emscripten's runtime and the page's own scripts, which Emscripten only rids
# of their spaces. Its properties keep their names, which the page and its tests use.
find_program(STAVREK_TERSER terser REQUIRED)
add_custom_command(TARGET stavrek_page POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${STAVREK_TERSER}
          ${CMAKE_BINARY_DIR}/linked/stavrek.js --compress --mangle
          -o ${CMAKE_BINARY_DIR}/linked/stavrek.short.js
  COMMAND ${CMAKE_COMMAND} -E rename ${CMAKE_BINARY_DIR}/linked/stavrek.short.js
          ${CMAKE_BINARY_DIR}/linked/stavrek.js
  VERBATIM)
# Linked beside the page, which gets the files under their hashed names.
set_target_properties(stavrek_page PROPERTIES
  OUTPUT_NAME stavrek
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linked
  LINK_DEPENDS "${STAVREK_WEB_DIR}/library.js;${STAVREK_WEB_DIR}/files.js;${STAVREK_PAGE_SCRIPTS}")
# A site names its shared Hall of Fame here, for the page's Send button (docs/page.md).
set(STAVREK_HALL "" CACHE STRING
  "The shared Hall of Fame that the page sends results to, absolute or relative to the page")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/linked/published
  COMMAND ${CMAKE_COMMAND} -DLINKED=${CMAKE_BINARY_DIR}/linked -DPAGE=${CMAKE_BINARY_DIR}/page
          -DHTML=${STAVREK_WEB_DIR}/index.html -DWORKER=${STAVREK_WEB_DIR}/sw.js
          -DICONS=${STAVREK_ICONS} -DHALL=${STAVREK_HALL} -DTERSER=${STAVREK_TERSER}
          -P ${STAVREK_WEB_DIR}/publish.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/linked/published
  DEPENDS stavrek_page ${STAVREK_WEB_DIR}/index.html ${STAVREK_WEB_DIR}/sw.js
          ${STAVREK_WEB_DIR}/publish.cmake ${STAVREK_ICON_FILES}
  VERBATIM)
add_custom_target(stavrek_page_files ALL DEPENDS ${CMAKE_BINARY_DIR}/linked/published)

# The scripted console under node, for the tests that hold the WebAssembly build to the
# native one.
add_executable(stavrek_node ${CMAKE_SOURCE_DIR}/shell/node_main.cpp)
target_link_libraries(stavrek_node PRIVATE stavrek_shell stavrek_host_list stavrek_hosts_console)
target_compile_options(stavrek_node PRIVATE ${STAVREK_WARNINGS})
target_link_options(stavrek_node PRIVATE ${STAVREK_NODE_LINK}
  --js-library ${STAVREK_WEB_DIR}/node_library.js
  --pre-js ${STAVREK_WEB_DIR}/node.js)
set_target_properties(stavrek_node PROPERTIES
  OUTPUT_NAME stavrek-node
  LINK_DEPENDS "${STAVREK_WEB_DIR}/node_library.js;${STAVREK_WEB_DIR}/node.js")
