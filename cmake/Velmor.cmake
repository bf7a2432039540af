# Build helpers shared by every subsystem folder.

if(VELMOR_SANITIZE AND VELMOR_TSAN)
    message(FATAL_ERROR "VELMOR_SANITIZE and VELMOR_TSAN cannot be combined")
endif()

if(VELMOR_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VELMOR_SANITIZE needs clang (libFuzzer)")
    endif()
    # libFuzzer's coverage instrumentation goes into the libraries, whose code the fuzz
    # targets explore, not into programs (tests, fuzz harnesses, tools): it made their
    # objects about a third larger and their compiles about a sixth longer, for nothing.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                        $<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-fsanitize=fuzzer-no-link>)
    add_link_options(-fsanitize=address,undefined)
    # Every test program links the one JUCE library: keep only the code a program uses, which
    # halves what the build writes to disk.
    add_compile_options(-ffunction-sections -fdata-sections)
    add_link_options(-Wl,--gc-sections)
endif()

if(VELMOR_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

set(VELMOR_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

# Every target of ours compiles with warnings, as errors unless switched off; JUCE's sources
# (cmake/JuceLibrary.cmake) are compiled without them, and JUCE's and cpprestsdk's headers are
# system headers. Aggregates that name only their first fields and leave the rest to their
# default member initialisers are intended, so that warning is off.
option(VELMOR_WARNINGS_AS_ERRORS "Treat compiler warnings in our code as errors" ON)
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(VELMOR_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

# velmor_add_library(<name> STATIC|SHARED|OBJECT [SOURCES ...] [INCLUDE dir ...] [LIBS ...]
#                    [PRIVATE_LIBS ...])
# One library of ours: INCLUDE folders and LIBS are passed on to its users, PRIVATE_LIBS
# are its own. Warnings come from the settings above, like every target of ours.
function(velmor_add_library name kind)
    cmake_parse_arguments(L "" "" "SOURCES;INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} ${kind} ${L_SOURCES})
    if(L_INCLUDE)
        target_include_directories(${name} PUBLIC ${L_INCLUDE})
    endif()
    if(L_LIBS)
        target_link_libraries(${name} PUBLIC ${L_LIBS})
    endif()
    if(L_PRIVATE_LIBS)
        target_link_libraries(${name} PRIVATE ${L_PRIVATE_LIBS})
    endif()
endfunction()

# velmor_add_executable(<name> SOURCES ... [LIBS ...])
# A program of ours: the application and the tools; the test, fuzzer and benchmark helpers
# below make theirs with it.
function(velmor_add_executable name)
    cmake_parse_arguments(E "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${E_SOURCES})
    target_link_libraries(${name} PRIVATE ${E_LIBS})
endfunction()

# velmor_add_test(<name> [JUCE_FREE] [RUN_SERIAL] SOURCES ... [INCLUDE dir ...] [LIBS ...] [LABELS ...]
#                 [ENV VAR=value ...] [LAUNCHER command ...] [COST seconds] [PROCESSORS n]
#                 [RESOURCE_LOCK name ...])
# One GoogleTest program, run by CTest as one test. In builds with JUCE its main() comes
# from tests/support: JUCE's GUI and message system are up (run the loop with
# tests/support's MessageLoop) and X errors of a bare test display are ignored.
# JUCE_FREE tests (of code that does not use JUCE) take GoogleTest's main and link no JUCE.
# LABELS "gui" marks tests that need an X display (the test command provides Xvfb); "pulse"
# marks tests that start a private sound server (TestSoundServer.h); each runs once against
# PulseAudio and once against PipeWire (label "pipewire"). LAUNCHER runs the program through a command of
# its own (a private network namespace, say). COST, about the seconds the test takes on a
# loaded 2-core machine (20 for "pulse" tests unless given), lets CTest start the long tests
# first when it has no timings of its own yet (a clean build), so none of them is left to
# run alone at the end.
# What a test needs of the machine decides what runs beside it (the test command runs as
# many tests at a time as there are cores, and never waits for the machine's load):
# PROCESSORS, the cores it keeps busy (1 unless given: a program and a sound server that
# mostly wait count as one); RESOURCE_LOCK, what it shares with other tests and must have
# alone meanwhile (velmor_display_focus: the test command's display, whose keyboard focus
# the test moves); RUN_SERIAL, that nothing at all may run beside it.
function(velmor_add_test name)
    if(NOT VELMOR_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "JUCE_FREE;RUN_SERIAL" "COST;PROCESSORS" "SOURCES;INCLUDE;LIBS;LABELS;ENV;LAUNCHER;RESOURCE_LOCK" ${ARGN})
    if(NOT T_COST AND "pulse" IN_LIST T_LABELS)
        set(T_COST 20)
    endif()
    velmor_add_executable(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} GTest::gtest GTest::gmock)
    if(VELMOR_WITH_JUCE AND NOT T_JUCE_FREE)
        # JUCE's GUI and message system are started by this main (tests/support).
        target_link_libraries(${name} PRIVATE velmor_test_main)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_compile_definitions(${name} PRIVATE VELMOR_SOURCE_DIR="${VELMOR_SOURCE_DIR}")
    if(T_INCLUDE)
        target_include_directories(${name} PRIVATE ${T_INCLUDE})
    endif()
    add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "unit;${T_LABELS}" TIMEOUT 600)
    if(T_COST)
        set_tests_properties(${name} PROPERTIES COST ${T_COST})
    endif()
    if(T_ENV)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
    endif()
    # Tests against the private sound server run twice: on PulseAudio, and as NAME_pipewire
    # on PipeWire (with wireplumber and pipewire-pulse), where the program uses its
    # "PipeWire" device type.
    set(runs ${name})
    if("pulse" IN_LIST T_LABELS)
        add_test(NAME ${name}_pipewire COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}>)
        set_tests_properties(${name}_pipewire PROPERTIES LABELS "unit;${T_LABELS};pipewire" TIMEOUT 600
                             ENVIRONMENT "${T_ENV};VELMOR_TEST_SOUND_SERVER=pipewire" COST ${T_COST})
        list(APPEND runs ${name}_pipewire)
    endif()
    set(serial "")
    if(T_RUN_SERIAL)
        set(serial RUN_SERIAL)
    endif()
    velmor_test_needs(TESTS ${runs} PROCESSORS ${T_PROCESSORS} RESOURCE_LOCK ${T_RESOURCE_LOCK} ${serial})
endfunction()

# velmor_test_needs(TESTS name ... [PROCESSORS n] [RESOURCE_LOCK name ...] [RUN_SERIAL])
# What tests added without velmor_add_test need of the machine (see velmor_add_test).
function(velmor_test_needs)
    cmake_parse_arguments(N "RUN_SERIAL" "PROCESSORS" "TESTS;RESOURCE_LOCK" ${ARGN})
    foreach(test IN LISTS N_TESTS)
        if(N_PROCESSORS)
            set_tests_properties(${test} PROPERTIES PROCESSORS ${N_PROCESSORS})
        endif()
        if(N_RESOURCE_LOCK)
            set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${N_RESOURCE_LOCK}")
        endif()
        if(N_RUN_SERIAL)
            set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
        endif()
    endforeach()
endfunction()

# velmor_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir] [FLAGS libFuzzer flags ...])
# A libFuzzer target; only in the sanitizer build. CTest runs it for FUZZ_SECONDS
# (environment, 20 by default) under the label "fuzz", with FLAGS after the common ones. One input may take a minute on a
# loaded machine (libFuzzer's own alarm can dead-lock inside the sanitizer's allocator, so it
# is set well above any real input's time), and the whole run is ended five minutes past
# FUZZ_SECONDS whatever happens.
function(velmor_add_fuzzer name)
    if(NOT VELMOR_SANITIZE OR NOT VELMOR_TESTS)
        return()
    endif()
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;FLAGS" ${ARGN})
    velmor_add_executable(${name} SOURCES ${F_SOURCES} LIBS ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    set(seed "")
    if(F_CORPUS)
        set(seed ${F_CORPUS})
    endif()
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env
                     sh -c "mkdir -p '${work}' && exec timeout -k 10 \$(( \${FUZZ_SECONDS:-20} + 300 )) \"$0\" -max_total_time=\${FUZZ_SECONDS:-20} -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 ${F_FLAGS} '${work}' ${seed}"
                     $<TARGET_FILE:${name}>)
    # Started among the long tests (see velmor_add_test's COST), not left to the end.
    set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 1800 COST 25)
endfunction()

# velmor_add_benchmark(<name> SOURCES ... [LIBS ...])
# A Google Benchmark program under bench/. CTest runs it briefly as a smoke test.
function(velmor_add_benchmark name)
    if(NOT VELMOR_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    velmor_add_executable(${name} SOURCES ${B_SOURCES} LIBS ${B_LIBS} benchmark::benchmark)
    target_compile_definitions(${name} PRIVATE VELMOR_SOURCE_DIR="${VELMOR_SOURCE_DIR}")
    if(VELMOR_TESTS)
        add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.01)
        set_tests_properties(${name}_smoke PROPERTIES LABELS "bench" TIMEOUT 900 COST 30)
    endif()
endfunction()

# velmor_collect(): a folder's CMakeLists.txt. Includes every *.cmake fragment in the
# folder (in name order) and adds every child folder that has a CMakeLists.txt, so
# independent pieces of one subsystem each bring their own fragment.
macro(velmor_collect)
    file(GLOB _velmor_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    list(SORT _velmor_fragments)
    foreach(_velmor_fragment IN LISTS _velmor_fragments)
        include(${_velmor_fragment})
    endforeach()
    file(GLOB _velmor_children CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _velmor_children)
    foreach(_velmor_child IN LISTS _velmor_children)
        if(IS_DIRECTORY ${_velmor_child} AND EXISTS ${_velmor_child}/CMakeLists.txt)
            add_subdirectory(${_velmor_child})
        endif()
    endforeach()
endmacro()
