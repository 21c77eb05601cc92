# The include check: fails when a file of one library includes a header of a library above it.
# The layers are the folders that <SOURCE_DIR>/CMakeLists.txt adds, lowest first; a file, and a
# header named by an include (a path relative to SOURCE_DIR), belongs to the deepest of those
# folders that holds it. A header of no layer (a system or generated one) is not checked.
#
#   cmake -DSOURCE_DIR=<src folder> [-DSTAMP=<file touched on success>] -P check_layers.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" subdirectory_lines REGEX "^add_subdirectory\\(")
set(layers "")
foreach(line IN LISTS subdirectory_lines)
  string(REGEX REPLACE "^add_subdirectory\\(([^) ]+)\\).*" "\\1" folder "${line}")
  list(APPEND layers "${folder}")
endforeach()

# layer_of(<out> <path>): the rank of the deepest layer holding <path> (-1 for none), computed
# once per folder.
function(layer_of out path)
  get_filename_component(folder "${path}" DIRECTORY)
  string(MAKE_C_IDENTIFIER "rank_${folder}" cache)
  if(DEFINED ${cache})
    set(${out} ${${cache}} PARENT_SCOPE)
    return()
  endif()
  set(rank -1)
  set(longest 0)
  set(index 0)
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}" length)
    string(FIND "${folder}/" "${layer}/" at)
    if(at EQUAL 0 AND length GREATER longest)
      set(rank ${index})
      set(longest ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${cache} ${rank} PARENT_SCOPE)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT sources)
set(faults "")
foreach(source IN LISTS sources)
  layer_of(own "${source}")
  if(own EQUAL -1)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    layer_of(theirs "${header}")
    if(theirs GREATER own)
      list(GET layers ${own} own_name)
      list(GET layers ${theirs} their_name)
      string(APPEND faults "\n  ${source} (${own_name}) includes ${header} (${their_name})")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "A library includes one above it (layers, lowest first: ${layers}):${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
