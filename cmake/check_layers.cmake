# Checks the layering of library/. Every include of every file under
# library/, whatever its extension and whether written #include "..." or
# #include <...>, that names a file under library/ may name only a file of
# its own folder or of a folder below its own layer; an include is judged by
# the file its path resolves to, ".." resolved ("stability/../flash/x.hpp"
# names a file of flash), and one that resolves outside library/ is refused.
# A quoted include must name a file under library/; an include in angle
# brackets that names none (a standard or system header) is not the
# library's and is left alone. Where a folder has a CMakeLists.txt with
# valdrin_layer(valdrin_<folder> [BELOW ...]), the folders it lists below it
# must be exactly those its files include; and no CMake file under library/
# may link a folder's target other than through valdrin_layer. Run as
#   cmake -DLIBRARY_DIR=<library> [-DSTAMP=<file>] -P check_layers.cmake
# It fails naming every include that runs up the order, every folder list
# that differs from the includes and every link made beside valdrin_layer.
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
      # The path as the file system resolves it: "stability/../flash/x.hpp"
      # names a file of flash, whatever folder it is written to begin in.
      get_filename_component(target "${LIBRARY_DIR}/${included}" ABSOLUTE)
      file(RELATIVE_PATH target "${LIBRARY_DIR}" "${target}")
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
    if(target MATCHES "^\\.\\./")
      list(APPEND violations "${source}: ${written} names a file outside library/")
      continue()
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

# A folder's target links the folders below it through valdrin_layer's
# BELOW list alone, which is held to the includes above: a
# target_link_libraries or link_libraries call in any CMake file under
# library/ that names a folder's target valdrin_<folder>, as the target
# linked or as a library linked into it, is refused (valdrin_layer itself
# links its target through variables and names none). An outside library is
# linked to Valdrin and valdrin_static, as jobs links MINPACK. Commands are
# matched in any case; comments are left out.
function(any_case text out)
  string(LENGTH "${text}" length)
  set(pattern "")
  math(EXPR last "${length} - 1")
  foreach(k RANGE ${last})
    string(SUBSTRING "${text}" ${k} 1 c)
    string(TOUPPER "${c}" upper)
    if(upper STREQUAL c)
      string(APPEND pattern "${c}")
    else()
      string(APPEND pattern "[${c}${upper}]")
    endif()
  endforeach()
  set(${out} "${pattern}" PARENT_SCOPE)
endfunction()
any_case("target_link_libraries" tll_pattern)
any_case("link_libraries" ll_pattern)
set(cmake_files "")
foreach(source IN LISTS sources)
  if(source MATCHES "(^|/)CMakeLists\\.txt$" OR source MATCHES "\\.cmake$")
    list(APPEND cmake_files "${source}")
  endif()
endforeach()
foreach(cmake_file IN LISTS cmake_files)
  file(READ "${LIBRARY_DIR}/${cmake_file}" text)
  # A list separator in the text would split it below: no command of ours
  # needs one.
  string(REPLACE ";" " " text "${text}")
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(${tll_pattern}|${ll_pattern})[ \t\n]*\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^[^A-Za-z]" "" call "${call}")
    string(REGEX REPLACE "[ \t\n]+" " " call "${call}")
    string(REGEX MATCHALL "valdrin_[A-Za-z0-9_]+" names "${call}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "^valdrin_" "" named "${name}")
      if(DEFINED rank_${named})
        list(APPEND violations "${cmake_file}: ${call} names the folder target '${name}' outside valdrin_layer")
        break()
      endif()
    endforeach()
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
