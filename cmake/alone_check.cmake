# The check that every file compiles on its own. The CI builds compile unity batches, in which a
# file can use a header that only a file before it in its batch included; a plain build (an IDE's,
# a packager's) then fails on it. A build folder configured with -DTREVANNA_ALONE_CHECK=ON is that
# check: it compiles every source file of the tree on its own, with the flags of the program or
# library that builds it, syntax only, and every header on its own that its source file does not
# include first (a source file that does shows that its header stands alone). Nothing is linked.
# The compiles go through the build's compiler launcher (ccache), so a check already passed costs
# a cache lookup; an empty object file stands for each check passed, so that the build tool
# repeats a check only when its file or a header it reads changes.
#
# alone_check_setup() comes before the first target is defined, alone_check_headers() after the
# last.

set(alone_check_launcher ${CMAKE_CURRENT_LIST_DIR}/syntax_only.sh)

macro(alone_check_setup)
  set(CMAKE_UNITY_BUILD OFF)
  add_compile_options(-fsyntax-only)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${alone_check_launcher} ${CMAKE_CXX_COMPILER_LAUNCHER})
  set(CMAKE_CXX_CREATE_STATIC_LIBRARY "<CMAKE_COMMAND> -E touch <TARGET>")
  set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_COMMAND> -E touch <TARGET>")
endmacro()

# alone_check_targets(<out> <folder>): the programs and libraries of <folder> and below, each
# folder's in the order they were defined.
function(alone_check_targets out folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    alone_check_targets(below ${subfolder})
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# alone_check_opens_with(<out> <source> <header>): whether the first include of <source> is
# <header> (its quoted path is the end of the header's path).
function(alone_check_opens_with out source header)
  set(${out} FALSE PARENT_SCOPE)
  file(STRINGS ${source} first REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]" LIMIT_COUNT 1)
  if(first MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
    string(LENGTH "/${CMAKE_MATCH_1}" length)
    string(LENGTH "${header}" header_length)
    if(header_length GREATER length)
      math(EXPR start "${header_length} - ${length}")
      string(SUBSTRING "${header}" ${start} -1 tail)
      if(tail STREQUAL "/${CMAKE_MATCH_1}")
        set(${out} TRUE PARENT_SCOPE)
      endif()
    endif()
  endif()
endfunction()

# Each header that its own source file does not open with gets a translation unit of its own in
# the target defined first in the deepest folder that holds the header.
function(alone_check_headers)
  alone_check_targets(targets ${PROJECT_SOURCE_DIR})
  set(built "")
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND built ${path})
    endforeach()
  endforeach()

  file(GLOB_RECURSE headers ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/tests/*.h
       ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/bench/*.h)
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
    # The fixtures of the build's own checks are wrong on purpose, and only their checks build them.
    if(relative MATCHES "^tests/[^/]+/fixture/")
      continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" twin "${header}")
    if(twin IN_LIST built)
      alone_check_opens_with(opened ${twin} ${header})
      if(opened)
        continue()
      endif()
    endif()
    set(owner "")
    set(owner_length 0)
    foreach(target IN LISTS targets)
      get_target_property(source_dir ${target} SOURCE_DIR)
      string(LENGTH "${source_dir}" length)
      string(FIND "${header}" "${source_dir}/" at)
      if(at EQUAL 0 AND length GREATER owner_length)
        set(owner ${target})
        set(owner_length ${length})
      endif()
    endforeach()
    if(NOT owner)
      message(FATAL_ERROR "alone_check: no program or library is built in the folders of ${header}")
    endif()
    # The unit includes the header by a path relative to itself, so that it reads the same in
    # every clone and the compiler cache finds it again.
    set(unit ${PROJECT_BINARY_DIR}/alone_check/${relative}.cpp)
    get_filename_component(unit_dir ${unit} DIRECTORY)
    file(RELATIVE_PATH include ${unit_dir} ${header})
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${include}\"\n")
    target_sources(${owner} PRIVATE ${unit})
  endforeach()
endfunction()
