# The output stage: main gain, mute, clip, requantisation with dither, level meters, and
# its volume panels.
if(VELMOR_WITH_JUCE)
    add_library(velmor_output_stage STATIC
        ${CMAKE_CURRENT_LIST_DIR}/TavikMeterAudioProcessor.cpp)
    target_include_directories(velmor_output_stage PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(velmor_output_stage PUBLIC velmor_params velmor_dsp)
    target_compile_options(velmor_output_stage PRIVATE -Wall -Wextra)

    velmor_add_test(output_stage_processor_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/OutputStageProcessorTest.cpp
        LIBS velmor_output_stage velmor_params_testing)
endif()
