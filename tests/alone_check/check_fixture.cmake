# The standalone check on the fixture: its unity batch builds, and the check fails on exactly the
# files that compile only inside it.
#
#   cmake -DFIXTURE=<fixture folder> -DWORK=<empty folder> -DGENERATOR=<generator>
#         -DCOMPILER=<C++ compiler> -P check_fixture.cmake

# build(<out> <folder> <configure options>...): configures the fixture in WORK/<folder> and builds
# all of it, going on past failures; <out> gets the build's exit status followed by its output.
# A configure that fails fails the test.
function(build out folder)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK}/${folder} -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${COMPILER} ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the fixture in ${folder} failed:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/${folder} -- -k 0
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out} "${result}" "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})

build(unity unity -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
list(POP_FRONT unity result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fixture's unity build failed:\n${unity}")
endif()

build(alone alone -DCMAKE_UNITY_BUILD=ON -DTREVANNA_ALONE_CHECK=ON)
list(POP_FRONT alone result)
string(REGEX MATCHALL "FAILED: [^\n]*" failures "${alone}")
set(failed "")
foreach(failure IN LISTS failures)
  string(REGEX REPLACE "^FAILED: .*/([^/]+)\\.o *$" "\\1" file "${failure}")
  list(APPEND failed ${file})
endforeach()
list(SORT failed)
set(expected greeting.h.cpp name_list.cpp padded.h.cpp)
if(result EQUAL 0 OR NOT failed STREQUAL expected)
  message(FATAL_ERROR "the standalone check failed on '${failed}', not on '${expected}':\n${alone}")
endif()
message(STATUS "the standalone check failed on ${failed}, as it should")
