# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The page's files under names that carry their contents' hash, so that a cache can never
# pair one build's script with another's WebAssembly: the script names its module's hashed
# name, and index.html (which servers revalidate every time) names the script's.
#   cmake -DLINKED=DIR -DPAGE=DIR -DHTML=FILE -P publish.cmake
# LINKED holds the linked stavrek.js and stavrek.wasm, HTML is the page's template and
# PAGE is the folder to serve, of which earlier builds' files are removed.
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
     "${PAGE}/stavrek.*.wasm")
if(Earlier)
  file(REMOVE ${Earlier})
endif()
file(WRITE "${PAGE}/${STAVREK_SCRIPT}" "${Script}")
file(COPY_FILE "${LINKED}/stavrek.wasm" "${PAGE}/${Module}")
configure_file("${HTML}" "${PAGE}/index.html" @ONLY)
