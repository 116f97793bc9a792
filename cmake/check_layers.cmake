# Checks the layering of library/: every #include "..." of a source or header
# under library/ may name only a file of its own folder or of a folder at or
# below its own layer. Run as
#   cmake -DLIBRARY_DIR=<library> [-DSTAMP=<file>] -P check_layers.cmake
# It fails naming every file and include that runs up the order.
cmake_minimum_required(VERSION 3.20)
#
# The layers, bottom to top; folders on one line sit side by side and
# include neither each other.
set(layers
  "numerics"
  "frame"
  "permittivity"
  "cubic|saft"
  "stability"
  "flash"
  "saturation"
  "diagrams"
  "tension"
  "jobs"
  "api")

if(NOT DEFINED LIBRARY_DIR)
  message(FATAL_ERROR "check_layers: LIBRARY_DIR is not set")
endif()

set(index 0)
set(folders "")
foreach(layer IN LISTS layers)
  string(REPLACE "|" ";" members "${layer}")
  foreach(folder IN LISTS members)
    set(rank_${folder} ${index})
    list(APPEND folders ${folder})
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${LIBRARY_DIR}"
  "${LIBRARY_DIR}/*.cpp" "${LIBRARY_DIR}/*.hpp" "${LIBRARY_DIR}/*.h")
list(SORT sources)

set(violations "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED rank_${folder})
    list(APPEND violations "${source}: folder '${folder}' has no place in the layer order")
    continue()
  endif()
  get_filename_component(source_dir "${source}" DIRECTORY)
  file(STRINGS "${LIBRARY_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    # A name found beside the including file belongs to its own folder.
    if(EXISTS "${LIBRARY_DIR}/${source_dir}/${included}")
      get_filename_component(target "${LIBRARY_DIR}/${source_dir}/${included}" ABSOLUTE)
      file(RELATIVE_PATH target "${LIBRARY_DIR}" "${target}")
    elseif(EXISTS "${LIBRARY_DIR}/${included}")
      set(target "${included}")
    else()
      list(APPEND violations "${source}: #include \"${included}\" names no file under library/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" to "${target}")
    if(to STREQUAL folder)
      continue()
    endif()
    if(NOT DEFINED rank_${to})
      list(APPEND violations "${source}: #include \"${included}\" reaches '${to}', which has no place in the layer order")
      continue()
    endif()
    if(rank_${to} LESS rank_${folder})
      continue()
    endif()
    if(rank_${to} EQUAL rank_${folder})
      list(APPEND violations "${source}: #include \"${included}\" reaches '${to}', beside '${folder}' in the same layer")
    else()
      list(APPEND violations "${source}: #include \"${included}\" runs up from '${folder}' to '${to}'")
    endif()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " listing "${violations}")
  message(FATAL_ERROR "check_layers: ${count} include(s) against the layer order "
                      "(numerics, frame, permittivity, cubic|saft, stability, flash, saturation, "
                      "diagrams, tension, jobs, api):\n  ${listing}")
endif()

if(DEFINED STAMP)
  file(WRITE "${STAMP}" "layers checked\n")
endif()
