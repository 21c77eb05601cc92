# Shared build rules: warnings, sanitizers, and one function each for a subsystem library,
# its tests and its benchmarks, so that a subsystem folder needs only a line or two.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
                    -Wunused -Woverloaded-virtual -Wformat=2)
if(TREVANNA_WERROR)
  add_compile_options(-Werror)
endif()
if(TREVANNA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # A position-independent program carries over a million relocations of the sanitizers' data,
  # which the loader applies at every start: a test process starts in 0.24 s instead of 0.4 s.
  add_link_options(-fsanitize=address,undefined -no-pie)
  set(TREVANNA_SANITIZED ON)
endif()
if(TREVANNA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Every library a fuzz target links gives coverage feedback to the fuzzer and runs under ASan
  # and UBSan; the targets themselves link libFuzzer (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(TREVANNA_SANITIZED ON)
endif()
if(TREVANNA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(TREVANNA_SANITIZED ON)
endif()
if(TREVANNA_SANITIZED)
  add_compile_definitions(TREVANNA_SANITIZED=1)
endif()
# Each CI pass builds only the test programs it runs, with what they run: the fast ones
# (target fast_test_programs, CTest label "fast") under the sanitizers, the slow ones
# (slow_test_programs, label "slow") and the plain ones (plain_test_programs, label "plain") in
# the optimised build; test_programs builds them all.
add_custom_target(test_programs)
add_custom_target(fast_test_programs)
add_custom_target(slow_test_programs)
add_custom_target(plain_test_programs)
# Stack traces of the crash log need the program's own symbols.
add_link_options(-rdynamic)

# trevanna_library(<subsystem> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [EXCLUDE <regex>...])
# Builds every .cpp of the current folder and below (except paths, relative to the folder, that
# match an EXCLUDE pattern) into the library trevanna_<subsystem>.
function(trevanna_library subsystem)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  # The layers are added lowest first (src/CMakeLists.txt): a library of ours that is not defined
  # yet lies above this one.
  foreach(dep ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    if(dep MATCHES "^trevanna_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "trevanna_${subsystem} links ${dep}, which is not a layer below it")
    endif()
  endforeach()
  add_library(trevanna_${subsystem} STATIC ${sources})
  add_dependencies(trevanna_${subsystem} layer_check)
  target_include_directories(trevanna_${subsystem} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(trevanna_${subsystem} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# trevanna_tests(<subsystem> [NO_LIBRARY] [REAL_TIME <regex>] [DEPS <targets>...])
# Every *_test.cpp of tests/<subsystem> goes into <subsystem>_tests (labels <subsystem> and fast);
# every *_slow_test.cpp into <subsystem>_slow_tests (labels <subsystem> and slow); every
# *_plain_test.cpp into <subsystem>_plain_tests (labels <subsystem> and plain), which a sanitized
# build leaves out: its tests need what a sanitizer runtime takes for itself (the fault signals,
# the last free descriptors), and the optimised pass runs them. The slow
# tests whose names match REAL_TIME play audio paced by the machine's clock: they run alone, as
# other tests beside them on a small machine would starve their device and network threads.
# The programs link trevanna_<subsystem>, DEPS and the test log; with NO_LIBRARY they link DEPS
# alone, for tests of something outside src/ (the test log brings the foundation library).
function(trevanna_tests subsystem)
  cmake_parse_arguments(ARG "NO_LIBRARY" "REAL_TIME" "DEPS" ${ARGN})
  if(ARG_NO_LIBRARY)
    set(libraries ${ARG_DEPS})
  else()
    set(libraries trevanna_${subsystem} ${ARG_DEPS} trevanna_test_log)
  endif()
  file(GLOB all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB slow_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_slow_test.cpp)
  file(GLOB plain_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_plain_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(fast_tests ${all_tests})
  if(slow_tests OR plain_tests)
    list(REMOVE_ITEM fast_tests ${slow_tests} ${plain_tests})
  endif()
  if(TREVANNA_SANITIZED)
    set(plain_tests "")
  endif()
  # Every test of the folder carries the subsystem label; each test adds its kind. Not a folder
  # label: the stand-in test of a program the pass does not build would carry it too.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${subsystem})
  foreach(kind fast slow plain)
    if(NOT ${kind}_tests)
      continue()
    endif()
    if(kind STREQUAL "fast")
      set(target ${subsystem}_tests)
    else()
      set(target ${subsystem}_${kind}_tests)
    endif()
    add_executable(${target} ${${kind}_tests} ${support})
    add_dependencies(test_programs ${target})
    add_dependencies(${kind}_test_programs ${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${libraries} GTest::gtest GTest::gmock GTest::gtest_main)
    # PROPERTIES is read as one flat list of name/value pairs, so each value must be a single
    # item: a second label would be taken for a property name and ENVIRONMENT lost with it.
    set(properties LABELS ${kind} ENVIRONMENT "TREVANNA_REALTIME=0")
    if(kind STREQUAL "slow")
      # A fresh build folder has no record of how long each test took: the slow tests start
      # first, so that a long one does not end a parallel run alone.
      list(APPEND properties COST 60)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
    if(ARG_REAL_TIME AND kind STREQUAL "slow")
      string(CONCAT script_text
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "  if(test MATCHES [==[${ARG_REAL_TIME}]==])\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES RUN_SERIAL TRUE)\n"
        "  endif()\n"
        "endforeach()\n")
      set(serial_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_real_time.cmake")
      file(WRITE "${serial_script}" "${script_text}")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${serial_script}")
    endif()
  endforeach()
endfunction()

# trevanna_bench(<name> SOURCES <files>... DEPS <targets>...)
function(trevanna_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  # bench/support: what several benchmark programs share (the allocation counter).
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
