# The room-correction processor and the engine's creation; the engine itself is engine/.
if(VELMOR_WITH_JUCE)
    add_library(velmor_room_correction STATIC
        ${CMAKE_CURRENT_LIST_DIR}/TavikZyrAudioProcessor.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ZyrEngine.cpp)
    target_include_directories(velmor_room_correction PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(velmor_room_correction PUBLIC velmor_params dap_lib_shared)
    target_compile_options(velmor_room_correction PRIVATE -Wall -Wextra)

    velmor_add_test(velmor_room_correction_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/ZyrProcessorTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/ZyrEngineCreationTests.cpp
        LIBS velmor_room_correction velmor_params_testing dap_filter_format)
endif()
