# The layers test: every `#include "runtime/..."` in a checked target's files names a header of
# that target or of a library it links, directly or through public links below it. A header's
# library is its folder (runtime/screen/ is rt_screen), or in runtime/platform/ its name. Any
# file could include any header by its path; this is what keeps a header of a higher layer out
# of a lower one, and a header outside every layer out of all of them.
#
#   cmake -DLAYERS=<build>/layers.cmake -DROOT=<source> -P runtime/layers_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

set(faults 0)
foreach(target IN LISTS targets)
  foreach(file IN LISTS files_${target})
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"runtime/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"(runtime/[^\"]+)\"" quoted "${line}")
      set(header ${CMAKE_MATCH_1})
      # A library with a folder of its own owns every header there; in the platform's shared
      # folder a header is owned by name.
      get_filename_component(folder ${header} DIRECTORY)
      if("${folder}/" IN_LIST every_header)
        set(owner "${folder}/")
      else()
        set(owner ${header})
      endif()
      if(NOT owner IN_LIST every_header)
        message("${file}: ${header} belongs to no library (runtime/CMakeLists.txt)")
        math(EXPR faults "${faults} + 1")
      elseif(NOT owner IN_LIST allowed_${target})
        message("${file}: ${target} includes ${header} from a library it does not link")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) across the layers")
endif()
message("Every include keeps to its layer")
