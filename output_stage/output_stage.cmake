# The output stage: main gain, mute, clip, requantisation with dither, level meters, and
# its volume panels.
if(VELMOR_WITH_JUCE)
    velmor_add_library(velmor_output_stage STATIC
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/TavikMeterAudioProcessor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/OutputStageArtwork.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikLookAndFeelMeter.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikMeterAudioProcessorEditor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikMeterComponent.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikMeterPanelBase.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikMeterPanelComponent.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikMeterPanelComponent1.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ui/TavikMeterPanelComponent2.cpp
        INCLUDE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/ui)
    # The equaliser library brings the shared look-and-feel and the panel fonts.
    target_link_libraries(velmor_output_stage PUBLIC velmor_params velmor_dsp velmor_panel_kit)

    velmor_add_test(output_stage_processor_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/OutputStageProcessorTest.cpp
        LIBS velmor_output_stage velmor_params_testing)
    # The meter tests count paints: on the shared test display the windows of tests running
    # beside them expose theirs at any moment, so they get an X server of their own.
    velmor_add_test(output_stage_panels_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MeterComponentTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tests/VolumePanelTest.cpp
        LIBS velmor_output_stage velmor_params_testing
        LABELS gui
        LAUNCHER xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp")
endif()
