# JUCE 7 from Debian's juce-modules-source, compiled once into one static library that
# the application, the libraries that need JUCE and every test link.

find_package(JUCE CONFIG REQUIRED)

# JUCE's version file accepts only its exact version, so none is asked for above; the version
# found is checked here instead, since our patches of juce_gui_basics are written for this one.
set(VELMOR_JUCE_VERSION 7.0.5)
if(NOT JUCE_VERSION STREQUAL VELMOR_JUCE_VERSION)
    message(FATAL_ERROR "JUCE ${JUCE_VERSION} was found (${JUCE_DIR}), but the patches in "
        "cmake/juce-patches are written for JUCE ${VELMOR_JUCE_VERSION}: install Debian 12's "
        "juce-modules-source, or port each patch in cmake/juce-patches to this JUCE and "
        "change VELMOR_JUCE_VERSION in cmake/JuceLibrary.cmake")
endif()

pkg_check_modules(VELMOR_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

# juce_gui_basics is compiled from a copy with our patches (cmake/juce-patches) applied: made
# at configure time, again whenever a patch or JUCE's module changes, and a patch that does
# not apply exactly (another JUCE) fails the configure step. Only the module's own source is
# compiled from the copy (it includes its files by relative paths); every other source reads
# JUCE's headers, which the patches leave alone.
set(VELMOR_JUCE_PATCHES
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/gui-basics-idle-repaint-clock.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/gui-basics-queued-x-events.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/gui-basics-net-wm-name.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/gui-basics-dark-mode-when-asked.patch")
set(VELMOR_JUCE_PATCHED_ROOT "${CMAKE_BINARY_DIR}/juce-patched")
set(velmor_juce_gui_original "${JUCE_MODULES_DIR}/juce_gui_basics")
set(velmor_juce_gui_copy "${VELMOR_JUCE_PATCHED_ROOT}/juce_gui_basics")

function(velmor_patch_juce_gui_basics)
    find_program(VELMOR_PATCH_TOOL patch REQUIRED)
    set(stamp_text "")
    foreach(patch_file IN LISTS VELMOR_JUCE_PATCHES)
        file(SHA256 "${patch_file}" patch_hash)
        string(APPEND stamp_text "${patch_file} ${patch_hash}\n")
        set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
        # The files a patch changes, as JUCE has them.
        file(STRINGS "${patch_file}" targets REGEX "^--- a/")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^--- a/([^\t\r]*).*$" "\\1" target "${target}")
            if(NOT target MATCHES "\\.cpp$")
                message(FATAL_ERROR "${patch_file}: only JUCE's sources are patched, never its headers (${target})")
            endif()
            file(SHA256 "${velmor_juce_gui_original}/${target}" original_hash)
            string(APPEND stamp_text "${target} ${original_hash}\n")
            set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${velmor_juce_gui_original}/${target}")
        endforeach()
    endforeach()

    set(stamp "${VELMOR_JUCE_PATCHED_ROOT}/patched.stamp")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
        if(previous STREQUAL stamp_text)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE "${VELMOR_JUCE_PATCHED_ROOT}")
    file(COPY "${velmor_juce_gui_original}" DESTINATION "${VELMOR_JUCE_PATCHED_ROOT}")
    foreach(patch_file IN LISTS VELMOR_JUCE_PATCHES)
        execute_process(
            COMMAND "${VELMOR_PATCH_TOOL}" -p1 --batch --forward --fuzz=0 --binary --no-backup-if-mismatch -i "${patch_file}"
            WORKING_DIRECTORY "${velmor_juce_gui_copy}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            file(REMOVE_RECURSE "${VELMOR_JUCE_PATCHED_ROOT}")
            message(FATAL_ERROR "${patch_file} does not apply to ${velmor_juce_gui_original} "
                "(a JUCE other than the one it was written for): ${output}")
        endif()
    endforeach()
    file(WRITE "${stamp}" "${stamp_text}")
endfunction()
velmor_patch_juce_gui_basics()

get_target_property(velmor_juce_gui_sources juce_gui_basics INTERFACE_SOURCES)
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" velmor_juce_gui_original_pattern "${velmor_juce_gui_original}")
list(TRANSFORM velmor_juce_gui_sources REPLACE "^${velmor_juce_gui_original_pattern}/" "${velmor_juce_gui_copy}/")
set_property(TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES ${velmor_juce_gui_sources})

# The replacement above changes nothing, silently, when JUCE names its sources another way
# (another folder, a link, a generator expression): then the unpatched module would be
# compiled. So the configure step fails unless the module's sources are all taken from the
# copy, and every file a patch changes differs there from JUCE's own.
function(velmor_check_patched_juce_gui_basics)
    set(from_copy "")
    set(elsewhere "")
    foreach(source IN LISTS velmor_juce_gui_sources)
        if(source MATCHES "\\.(cpp|mm|c)$" OR source MATCHES "\\$<")
            string(FIND "${source}" "${velmor_juce_gui_copy}/" at)
            if(at EQUAL 0)
                list(APPEND from_copy "${source}")
            else()
                list(APPEND elsewhere "${source}")
            endif()
        endif()
    endforeach()
    if(NOT from_copy OR elsewhere)
        message(FATAL_ERROR "juce_gui_basics would not be compiled from the patched copy in "
            "${velmor_juce_gui_copy} (cmake/JuceLibrary.cmake, cmake/juce-patches): its sources "
            "are \"${velmor_juce_gui_sources}\"")
    endif()
    foreach(patch_file IN LISTS VELMOR_JUCE_PATCHES)
        file(STRINGS "${patch_file}" targets REGEX "^--- a/")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^--- a/([^\t\r]*).*$" "\\1" target "${target}")
            file(SHA256 "${velmor_juce_gui_original}/${target}" original_hash)
            set(patched_hash "")
            if(EXISTS "${velmor_juce_gui_copy}/${target}")
                file(SHA256 "${velmor_juce_gui_copy}/${target}" patched_hash)
            endif()
            if(patched_hash STREQUAL "" OR patched_hash STREQUAL original_hash)
                message(FATAL_ERROR "${velmor_juce_gui_copy}/${target} is missing or unchanged although "
                    "${patch_file} changes it: delete ${VELMOR_JUCE_PATCHED_ROOT} and configure again")
            endif()
        endforeach()
    endforeach()
endfunction()
velmor_check_patched_juce_gui_basics()

add_library(velmor_juce STATIC ${CMAKE_CURRENT_LIST_DIR}/juce_stub.cpp)
# JUCE's own sources are not ours to keep warning-free. In the sanitizer builds they are not
# optimised: its large module files take four to six times longer at -O1 (juce_gui_basics
# alone about five minutes of a clean build), for code that the tests run at -O0 as before.
target_compile_options(velmor_juce PRIVATE -w $<$<CONFIG:Debug>:-O0>)

target_link_libraries(velmor_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        PkgConfig::VELMOR_CODECS)
# JUCE's recommended configuration flags would append "-g -O0" to every debug compile of
# ours that uses JUCE, overriding the presets' optimisation and debug-information settings
# (the sanitizer builds want line tables only: full debug information made the objects
# three times larger and the links slow). Its "-O3" for release builds is kept.
target_compile_options(velmor_juce PUBLIC $<$<CONFIG:Release>:-O3>)

set(VELMOR_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XSHM=1
    JUCE_USE_XRENDER=0
    JUCE_USE_XCURSOR=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    $<$<CONFIG:Debug>:DEBUG=1>
    $<$<CONFIG:Debug>:_DEBUG=1>)
target_compile_definitions(velmor_juce PUBLIC ${VELMOR_JUCE_DEFINITIONS})

# The module interface targets are linked privately (their sources compile once, here);
# re-export what a user of the library needs to include the module headers.
target_include_directories(velmor_juce SYSTEM PUBLIC
    $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(velmor_juce INTERFACE
    $<TARGET_PROPERTY:velmor_juce,COMPILE_DEFINITIONS>)

find_package(ZLIB REQUIRED)
pkg_check_modules(VELMOR_JUCE_SYSTEM REQUIRED IMPORTED_TARGET libpng libjpeg freetype2 fontconfig alsa x11)
# JUCE opens libcurl itself when a URL is first read (JUCE_LOAD_CURL_SYMBOLS_LAZILY): its headers only.
pkg_check_modules(VELMOR_JUCE_CURL REQUIRED libcurl)
target_include_directories(velmor_juce SYSTEM PRIVATE ${VELMOR_JUCE_CURL_INCLUDE_DIRS})
target_link_libraries(velmor_juce PUBLIC ZLIB::ZLIB PkgConfig::VELMOR_JUCE_SYSTEM ${CMAKE_DL_LIBS} pthread rt)
