# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The page's files under names that carry their contents' hash, so that a cache can never
# pair one build's script with another's WebAssembly: the script names its module's hashed
# name, and index.html (which servers revalidate every time) names the script's.
#   cmake -DLINKED=DIR -DPAGE=DIR -DHTML=FILE -DWORKER=FILE -DICONS=DIR [-DHALL=URL] \
#         [-DTERSER=PROGRAM] -P publish.cmake
# LINKED holds the linked stavrek.js and stavrek.wasm, HTML is the page's template, WORKER
# the service worker's, ICONS the icon theme's folder that tools/draw_icon.cpp drew, and
# PAGE is the folder to serve, of which earlier builds' files are removed. HALL is the
# site's shared Hall of Fame, which the page's Send button posts to (none: no button).
#
# The service worker lists every other file with its hash and names its cache after them
# all, so that each build is a cache of its own that a browser takes whole.
file(SHA256 "${LINKED}/stavrek.wasm" WasmHash)
string(SUBSTRING "${WasmHash}" 0 16 WasmHash)
set(Module "stavrek.${WasmHash}.wasm")

file(READ "${LINKED}/stavrek.js" Script)
string(REGEX MATCHALL "\"stavrek\\.wasm\"" Named "${Script}")
list(LENGTH Named Count)
if(NOT Count EQUAL 1)
  message(FATAL_ERROR "stavrek.js names stavrek.wasm ${Count} times, not once")
endif()
string(REPLACE "\"stavrek.wasm\"" "\"${Module}\"" Script "${Script}")
string(SHA256 ScriptHash "${Script}")
string(SUBSTRING "${ScriptHash}" 0 16 ScriptHash)
set(STAVREK_SCRIPT "stavrek.${ScriptHash}.js")

file(MAKE_DIRECTORY "${PAGE}")
file(GLOB Earlier "${PAGE}/stavrek.js" "${PAGE}/stavrek.wasm" "${PAGE}/stavrek.*.js"
     "${PAGE}/stavrek.*.wasm" "${PAGE}/icon-*.png")
if(Earlier)
  file(REMOVE ${Earlier})
endif()
file(WRITE "${PAGE}/${STAVREK_SCRIPT}" "${Script}")
file(COPY_FILE "${LINKED}/stavrek.wasm" "${PAGE}/${Module}")
# The Hall's address as the value of an HTML attribute.
set(STAVREK_HALL "${HALL}")
string(REPLACE "&" "&amp;" STAVREK_HALL "${STAVREK_HALL}")
string(REPLACE "\"" "&quot;" STAVREK_HALL "${STAVREK_HALL}")
string(REPLACE "<" "&lt;" STAVREK_HALL "${STAVREK_HALL}")
configure_file("${HTML}" "${PAGE}/index.html" @ONLY)

# The icons, and the manifest that lets a browser install the page as an application.
set(IconSizes 32 48 64 128 256)
set(Icons "")
foreach(Size ${IconSizes})
  file(COPY_FILE "${ICONS}/hicolor/${Size}x${Size}/apps/stavrek.png" "${PAGE}/icon-${Size}.png")
  if(NOT Size EQUAL 32)
    if(Icons)
      string(APPEND Icons ",\n")
    endif()
    string(APPEND Icons "    { \"src\": \"icon-${Size}.png\", \"sizes\": \"${Size}x${Size}\", "
                        "\"type\": \"image/png\", \"purpose\": \"any\" }")
  endif()
endforeach()
file(WRITE "${PAGE}/manifest.webmanifest" "{
  \"name\": \"Stavrek\",
  \"short_name\": \"Stavrek\",
  \"description\": \"A tile-matching puzzle game\",
  \"id\": \"./\",
  \"start_url\": \"./\",
  \"scope\": \"./\",
  \"display\": \"standalone\",
  \"orientation\": \"any\",
  \"background_color\": \"#000000\",
  \"theme_color\": \"#000000\",
  \"icons\": [
${Icons}
  ]
}
")

# The service worker's list: each file with its hash, the page itself as ''.
set(Kept "")
set(All "")
foreach(Name index.html ${STAVREK_SCRIPT} ${Module} manifest.webmanifest)
  list(APPEND Kept ${Name})
endforeach()
foreach(Size ${IconSizes})
  list(APPEND Kept icon-${Size}.png)
endforeach()
set(Listed "")
foreach(Name ${Kept})
  file(SHA256 "${PAGE}/${Name}" Hash)
  string(SUBSTRING "${Hash}" 0 16 Hash)
  string(APPEND All "${Name} ${Hash}\n")
  if(Name STREQUAL "index.html")
    set(Name "")
  endif()
  if(Listed)
    string(APPEND Listed ",\n  ")
  endif()
  string(APPEND Listed "[\"${Name}\", \"${Hash}\"]")
endforeach()
set(STAVREK_FILES "[\n  ${Listed}\n]")
string(SHA256 STAVREK_VERSION "${All}")
string(SUBSTRING "${STAVREK_VERSION}" 0 16 STAVREK_VERSION)
# Its local names shortened and its code compressed, as the script's are (web.cmake),
# where TERSER names the tool; a site that publishes without it gets the worker as written.
if(TERSER)
  configure_file("${WORKER}" "${PAGE}/sw.long.js" @ONLY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${TERSER}
                          "${PAGE}/sw.long.js" --compress --mangle -o "${PAGE}/sw.js"
                  RESULT_VARIABLE Shortened)
  file(REMOVE "${PAGE}/sw.long.js")
  if(NOT Shortened EQUAL 0)
    message(FATAL_ERROR "terser could not shorten the service worker")
  endif()
else()
  configure_file("${WORKER}" "${PAGE}/sw.js" @ONLY)
endif()
