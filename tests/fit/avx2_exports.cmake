# SPDX-License-Identifier: MIT
# The AVX2 file of the row search (compiled with -mavx2) defines one
# external function, search_avx2, which the coder calls only where the
# processor has AVX2. Any other external code (an inline function or a
# template shared with the other files, compiled for AVX2) could be the copy
# the linker keeps for the whole program, and a processor without AVX2 would
# stop on it. (Data is no matter: the sanitizers' type records, say.)
#   cmake -DNM=nm "-DOBJECTS=a.o;b.o" -P avx2_exports.cmake
set(object "")
foreach(o ${OBJECTS})
  if(o MATCHES "row_search_avx2\\.cpp\\.(o|obj)$")
    set(object ${o})
  endif()
endforeach()
if(NOT object)
  message(FATAL_ERROR "no object of row_search_avx2.cpp among: ${OBJECTS}")
endif()
execute_process(COMMAND ${NM} --defined-only --extern-only ${object}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${object}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found 0)
foreach(line ${lines})
  if(NOT line MATCHES "^[0-9a-fA-F]* [TWi] ")
    # not code
  elseif(line MATCHES "search_avx2")
    set(found 1)
  else()
    message(SEND_ERROR "row_search_avx2.cpp defines external code besides search_avx2: ${line}")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "row_search_avx2.cpp defines no search_avx2: ${symbols}")
endif()
