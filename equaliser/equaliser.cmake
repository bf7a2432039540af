# The equaliser module: processor, editor and preset files, the panel with its curve
# display and preset chooser, and its own look-and-feel.
if(VELMOR_WITH_JUCE)
    add_library(velmor_equaliser STATIC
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
        ${CMAKE_CURRENT_LIST_DIR}/ui/WexaMEQPanelComponent.cpp)
    target_include_directories(velmor_equaliser PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/ui)
    target_link_libraries(velmor_equaliser PUBLIC velmor_params velmor_paths velmor_dsp velmor_panel_kit velmor_juce)
    target_compile_options(velmor_equaliser PRIVATE -Wall -Wextra)

    velmor_add_test(equaliser_processor_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/EqTestSupport.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/ProcessorTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/PresetFileTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/EditorPresetTests.cpp
        LIBS velmor_equaliser velmor_params_testing)

    velmor_add_test(equaliser_ui_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/EqTestSupport.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/WidgetTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/PanelTests.cpp
        LIBS velmor_equaliser velmor_params_testing
        LABELS gui)

    velmor_add_fuzzer(equaliser_preset_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PresetReaderFuzzer.cpp
        LIBS velmor_equaliser
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
endif()
