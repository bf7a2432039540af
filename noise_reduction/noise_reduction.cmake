# The noise-reduction module: processor, settings model, presets, settings and estimate files.
if(VELMOR_WITH_JUCE)
    velmor_add_library(velmor_noise_reduction STATIC
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/BBDN3EstimateParamSet.cpp
            ${CMAKE_CURRENT_LIST_DIR}/BBDNParamSet.cpp
            ${CMAKE_CURRENT_LIST_DIR}/Bbdn3AudioProcessor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/EstimateFileFormats.cpp
            ${CMAKE_CURRENT_LIST_DIR}/EstimateTables.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LegacyParamsText.cpp
            ${CMAKE_CURRENT_LIST_DIR}/NoiseFileText.cpp
            ${CMAKE_CURRENT_LIST_DIR}/NoiseSettingsXml.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/BBDNDragPanelComponent.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/BBDNPanelComponent.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/Bbdn3AudioProcessorEditor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/Bbdn3PresetKnobComponent.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/NoiseArtwork.cpp
        INCLUDE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/ui
        LIBS velmor_params velmor_paths velmor_panel_kit velmor_dsp velmor_juce)

    velmor_add_test(noise_reduction_files_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NoiseFileTextTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tests/EstimateFilesTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tests/SettingsFilesTest.cpp
        LIBS velmor_noise_reduction velmor_params_testing)
    velmor_add_test(noise_reduction_processor_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Bbdn3AudioProcessorTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tests/BBDNParamSetTest.cpp
        LIBS velmor_noise_reduction velmor_params_testing)

    velmor_add_test(noise_reduction_panel_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PanelTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tests/CurveEditorTest.cpp
        LIBS velmor_noise_reduction velmor_params_testing
        LABELS gui)

    velmor_add_fuzzer(noise_settings_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SettingsReaderFuzzer.cpp
        LIBS velmor_noise_reduction
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/tests/corpus/settings)
    velmor_add_fuzzer(noise_estimate_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/EstimateReaderFuzzer.cpp
        LIBS velmor_noise_reduction
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/tests/corpus/estimate)
endif()
