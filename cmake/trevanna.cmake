# Shared build rules: warnings, sanitizers, and one function each for a subsystem library,
# its tests and its benchmarks, so that a subsystem folder needs only a line or two.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
                    -Wunused -Woverloaded-virtual -Wformat=2)
if(TREVANNA_WERROR)
  add_compile_options(-Werror)
endif()
if(TREVANNA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TREVANNA_SANITIZED=1)
endif()
if(TREVANNA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TREVANNA_SANITIZED=1)
endif()
# The ThreadSanitizer pass builds and runs the tests of the subsystems that start threads: each
# joins with THREADS in its trevanna_tests line (CTest label "threads", build target tsan_tests).
add_custom_target(tsan_tests)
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
  add_library(trevanna_${subsystem} STATIC ${sources})
  target_include_directories(trevanna_${subsystem} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(trevanna_${subsystem} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# trevanna_tests(<subsystem> [THREADS] [REAL_TIME <regex>] [DEPS <targets>...])
# Every *_test.cpp of tests/<subsystem> goes into <subsystem>_tests (labels <subsystem> and fast);
# every *_slow_test.cpp into <subsystem>_slow_tests (labels <subsystem> and slow). THREADS puts
# the fast tests into the ThreadSanitizer pass as well (label threads). The slow tests whose
# names match REAL_TIME play audio paced by the machine's clock: they run alone, as other tests
# beside them on a small machine would starve their device and network threads.
function(trevanna_tests subsystem)
  cmake_parse_arguments(ARG "THREADS" "REAL_TIME" "DEPS" ${ARGN})
  file(GLOB all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB slow_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_slow_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(fast_tests ${all_tests})
  if(slow_tests)
    list(REMOVE_ITEM fast_tests ${slow_tests})
  endif()
  # Every test of the folder carries the subsystem label; each test adds "fast" or "slow", and
  # with THREADS the fast ones "threads" (the ThreadSanitizer pass selects "-L threads"). Not a
  # folder label: the stand-in test of a program the pass does not build would carry it too.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${subsystem})
  foreach(kind fast slow)
    if(NOT ${kind}_tests)
      continue()
    endif()
    if(kind STREQUAL "fast")
      set(target ${subsystem}_tests)
    else()
      set(target ${subsystem}_slow_tests)
    endif()
    add_executable(${target} ${${kind}_tests} ${support})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE trevanna_${subsystem} ${ARG_DEPS} trevanna_test_log GTest::gtest GTest::gmock GTest::gtest_main)
    # PROPERTIES is read as one flat list of name/value pairs, so each value must be a single
    # item: a second label would be taken for a property name and ENVIRONMENT lost with it.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${kind} ENVIRONMENT "TREVANNA_REALTIME=0")
    if(ARG_REAL_TIME AND kind STREQUAL "slow")
      set(serial_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_real_time.cmake")
      file(WRITE "${serial_script}"
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "  if(test MATCHES \"${ARG_REAL_TIME}\")\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES RUN_SERIAL TRUE)\n"
        "  endif()\n"
        "endforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${serial_script}")
    endif()
    if(ARG_THREADS AND kind STREQUAL "fast")
      add_dependencies(tsan_tests ${target})
      # The second label is set once the tests are discovered (see above).
      set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_threads_label.cmake")
      file(WRITE "${label_script}"
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"fast;threads\")\n"
        "endforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
    endif()
  endforeach()
endfunction()

# trevanna_bench(<name> SOURCES <files>... DEPS <targets>...)
function(trevanna_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
