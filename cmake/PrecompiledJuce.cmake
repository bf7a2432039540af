# Precompiled JUCE headers for the sanitizer build.
#
# About 200 of our translation units include JUCE's module headers, and parsing them is most of
# each one's compile time under the sanitizers (about 5 of 10 s). Two precompiled headers are
# made once and reused: one for our static and object libraries (position-independent code)
# and one for our programs (position-independent executables; with GoogleTest and GoogleMock,
# as most of them are tests). clang refuses a precompiled header made with other code-generation
# options, so a target takes one only where its options are those of the header's host: no
# other symbol visibility and no sanitizer switched off. Targets that do not use JUCE never get one, so a
# JUCE-free library cannot come to depend on JUCE unnoticed.
#
# The programs that share the second header (tests above all, also fuzz harnesses, tools and
# benchmarks) are compiled unoptimised, the header with them: the sanitizers check their code
# as well at -O0, their work is mostly in the libraries they link, which stay optimised, and a
# test's own code compiles in a third to a half of the time (the app's tests on a sound server:
# 54 s -> 18 s on a loaded machine).
# JUCE-free programs keep -O1; some of them (the equaliser's core test) compute their
# references in their own code.
#
# Only the sanitizer build uses them: it is the one CI builds from scratch. The release build
# and the ThreadSanitizer build (which has no JUCE) compile as before.

set(VELMOR_PCH_JUCE_HEADERS
    <juce_gui_extra/juce_gui_extra.h>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>)

# Every target defined in a folder and the folders below it.
function(_velmor_targets_below dir out)
    get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        _velmor_targets_below(${child} below)
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# The targets of ours that a target links, directly or through other targets of ours.
function(_velmor_linked_targets target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(imported ${current} IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(TARGET ${link})
                list(APPEND queue ${link})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_ITEM seen ${target})
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(velmor_precompile_juce_headers)
    if(NOT VELMOR_WITH_JUCE OR NOT VELMOR_SANITIZE)
        return()
    endif()

    # ccache takes a compile that reads a precompiled header only when the header carries no
    # time stamps and the macros it defines are left out of the comparison.
    set(launcher "")
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
        set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()

    set(stub ${CMAKE_BINARY_DIR}/velmor_pch_stub.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Hosts a precompiled header.\nint main() { return 0; }\n")

    add_library(velmor_pch_library OBJECT ${stub})
    target_link_libraries(velmor_pch_library PRIVATE velmor_juce)
    target_precompile_headers(velmor_pch_library PRIVATE ${VELMOR_PCH_JUCE_HEADERS})
    target_compile_options(velmor_pch_library PRIVATE -Xclang -fno-pch-timestamp)

    add_executable(velmor_pch_programs ${stub})
    target_link_libraries(velmor_pch_programs PRIVATE velmor_juce)
    target_compile_options(velmor_pch_programs PRIVATE -Xclang -fno-pch-timestamp -O0)
    if(VELMOR_TESTS)
        target_link_libraries(velmor_pch_programs PRIVATE GTest::gtest GTest::gmock)
        target_precompile_headers(velmor_pch_programs PRIVATE ${VELMOR_PCH_JUCE_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
    else()
        target_precompile_headers(velmor_pch_programs PRIVATE ${VELMOR_PCH_JUCE_HEADERS})
    endif()

    set(users "")
    _velmor_targets_below(${CMAKE_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        if(target MATCHES "^(velmor_juce|velmor_pch_library|velmor_pch_programs)$")
            continue()
        endif()
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
        if(visibility)
            continue()
        endif()
        _velmor_linked_targets(${target} linked)
        # The remote-control library's objects switch a sanitizer check off for their users.
        if(NOT "velmor_juce" IN_LIST linked OR "velmor_remote_sdk_objects" IN_LIST linked)
            continue()
        endif()

        if(type STREQUAL "EXECUTABLE")
            target_precompile_headers(${target} REUSE_FROM velmor_pch_programs)
            target_compile_options(${target} PRIVATE -O0)
        else()
            target_precompile_headers(${target} REUSE_FROM velmor_pch_library)
        endif()
        list(APPEND users ${target})
    endforeach()

    if(launcher)
        set_property(TARGET velmor_pch_library velmor_pch_programs ${users} PROPERTY CXX_COMPILER_LAUNCHER ${launcher})
    endif()
endfunction()
