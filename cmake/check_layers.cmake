# Checks the layering of library/. Every include of every file under
# library/, whatever its extension and whether written #include "..." or
# #include <...>, that names a file under library/ may name only a file of
# its own folder or of a folder below its own layer. A quoted include must
# name a file under library/; an include in angle brackets that names none
# (a standard or system header) is not the library's and is left alone.
# Where a folder has a CMakeLists.txt with valdrin_layer(valdrin_<folder>
# [BELOW ...]), the folders it lists below it must be exactly those its
# files include. Run as
#   cmake -DLIBRARY_DIR=<library> [-DSTAMP=<file>] -P check_layers.cmake
# It fails naming every include that runs up the order and every folder list
# that differs from the includes.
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
    set(includes_${folder} "")
    list(APPEND folders ${folder})
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${LIBRARY_DIR}" "${LIBRARY_DIR}/*")
list(SORT sources)

set(violations "")
foreach(source IN LISTS sources)
  if(NOT source MATCHES "/")
    continue()  # files beside the folders (the library's own CMakeLists.txt)
  endif()
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED rank_${folder})
    list(APPEND violations "${source}: folder '${folder}' has no place in the layer order")
    continue()
  endif()
  get_filename_component(source_dir "${source}" DIRECTORY)
  file(STRINGS "${LIBRARY_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(quoted TRUE)
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(quoted FALSE)
    else()
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    # A quoted name found beside the including file belongs to its own folder.
    if(quoted AND EXISTS "${LIBRARY_DIR}/${source_dir}/${included}")
      get_filename_component(target "${LIBRARY_DIR}/${source_dir}/${included}" ABSOLUTE)
      file(RELATIVE_PATH target "${LIBRARY_DIR}" "${target}")
    elseif(EXISTS "${LIBRARY_DIR}/${included}" AND NOT IS_DIRECTORY "${LIBRARY_DIR}/${included}")
      set(target "${included}")
    elseif(quoted)
      list(APPEND violations "${source}: #include \"${included}\" names no file under library/")
      continue()
    else()
      continue()  # a standard or system header
    endif()
    if(quoted)
      set(written "#include \"${included}\"")
    else()
      set(written "#include <${included}>")
    endif()
    string(REGEX MATCH "^[^/]+" to "${target}")
    if(to STREQUAL folder)
      continue()
    endif()
    if(NOT DEFINED rank_${to})
      list(APPEND violations "${source}: ${written} reaches '${to}', which has no place in the layer order")
      continue()
    endif()
    list(APPEND includes_${folder} ${to})
    if(rank_${to} LESS rank_${folder})
      continue()
    endif()
    if(rank_${to} EQUAL rank_${folder})
      list(APPEND violations "${source}: ${written} reaches '${to}', beside '${folder}' in the same layer")
    else()
      list(APPEND violations "${source}: ${written} runs up from '${folder}' to '${to}'")
    endif()
  endforeach()
endforeach()

# The folders each folder's CMakeLists.txt says it builds on, against those
# its files include.
foreach(folder IN LISTS folders)
  set(lists "${LIBRARY_DIR}/${folder}/CMakeLists.txt")
  if(NOT EXISTS "${lists}")
    continue()
  endif()
  file(READ "${lists}" text)
  if(NOT text MATCHES "valdrin_layer\\([ \t\n]*valdrin_${folder}([^)]*)\\)")
    continue()
  endif()
  string(REGEX REPLACE "[ \t\n]+" ";" words "${CMAKE_MATCH_1}")
  set(declared "")
  set(below FALSE)
  foreach(word IN LISTS words)
    if(word STREQUAL "BELOW")
      set(below TRUE)
    elseif(below AND word MATCHES "^valdrin_(.+)$")
      list(APPEND declared "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(included ${includes_${folder}})
  list(REMOVE_DUPLICATES included)
  foreach(name IN LISTS declared)
    if(NOT name IN_LIST included)
      list(APPEND violations "${folder}/CMakeLists.txt: lists '${name}' below it, but no file of '${folder}' includes it")
    endif()
  endforeach()
  foreach(name IN LISTS included)
    if(NOT name IN_LIST declared)
      list(APPEND violations "${folder}/CMakeLists.txt: does not list '${name}' below it, but '${folder}' includes it")
    endif()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " listing "${violations}")
  message(FATAL_ERROR "check_layers: ${count} disagreement(s) with the layer order "
                      "(numerics, frame, permittivity, cubic|saft, stability, flash, saturation, "
                      "diagrams, tension, jobs, api):\n  ${listing}")
endif()

if(DEFINED STAMP)
  file(WRITE "${STAMP}" "layers checked\n")
endif()
