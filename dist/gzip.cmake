# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Compresses IN into OUT as Debian wants its manual pages: at the highest
# level, and without the name and time stamp that would make each build's bytes differ.
#   cmake -DIN=FILE -DOUT=FILE.gz -P gzip.cmake
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9 -n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN}: ${Status}")
endif()
