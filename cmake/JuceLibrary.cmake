# JUCE 7 from Debian's juce-modules-source, compiled once into one static library that
# the application, the libraries that need JUCE and every test link.

find_package(JUCE CONFIG REQUIRED)

pkg_check_modules(VELMOR_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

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
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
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
pkg_check_modules(VELMOR_JUCE_SYSTEM REQUIRED IMPORTED_TARGET libpng libjpeg freetype2 fontconfig alsa libcurl x11)
target_link_libraries(velmor_juce PUBLIC ZLIB::ZLIB PkgConfig::VELMOR_JUCE_SYSTEM ${CMAKE_DL_LIBS} pthread rt)
