# The room-correction processor and the engine's creation; the engine itself is engine/.
if(VELMOR_WITH_JUCE)
    velmor_add_library(velmor_room_correction STATIC
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/TavikZyrAudioProcessor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ZyrEngine.cpp
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}
        LIBS velmor_params dap_lib_shared)

    velmor_add_test(velmor_room_correction_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/ZyrProcessorTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/ZyrEngineCreationTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/ZyrListeningTests.cpp
        LIBS velmor_room_correction velmor_params_testing dap_filter_format)
endif()
