# The equaliser module: processor, editor and preset files, the panel with its curve
# display and preset chooser, and its own look-and-feel.
if(VELMOR_WITH_JUCE)
    velmor_add_library(velmor_equaliser STATIC
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/EqParameterMapping.cpp
            ${CMAKE_CURRENT_LIST_DIR}/EqPresetFiles.cpp
            ${CMAKE_CURRENT_LIST_DIR}/PresetMenu.cpp
            ${CMAKE_CURRENT_LIST_DIR}/WexaMEQAudioProcessor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/WexaMEQAudioProcessorEditor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/CurveGeometry.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/PanelArtwork.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikEQPresetsComponent.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikEQ_2_LookAndFeel.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/WexaDragPanel.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/WexaMEQPanelComponent.cpp
        INCLUDE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/ui
        LIBS velmor_params velmor_paths velmor_dsp velmor_panel_kit velmor_juce)

    if(VELMOR_TESTS)
        # What both test programs share, compiled once.
        velmor_add_library(velmor_equaliser_test_support STATIC
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/EqTestSupport.cpp
            LIBS velmor_equaliser velmor_params_testing GTest::gtest)
        target_compile_definitions(velmor_equaliser_test_support PRIVATE VELMOR_SOURCE_DIR="${VELMOR_SOURCE_DIR}")
    endif()

    velmor_add_test(equaliser_processor_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/ProcessorTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/PresetFileTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/EditorPresetTests.cpp
        LIBS velmor_equaliser_test_support)

    # Types and drags with real X input on a display of its own (TestDisplay.h), where no
    # other test takes the focus.
    velmor_add_test(equaliser_ui_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/WidgetTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/PanelTests.cpp
        LIBS velmor_equaliser_test_support velmor_test_support
        LABELS gui)

    velmor_add_fuzzer(equaliser_preset_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PresetReaderFuzzer.cpp
        LIBS velmor_equaliser
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
endif()
