# The parameter model, the descriptor tables, the settings keys and the application-services
# interface: everything the processors and panels share.
if(VELMOR_WITH_JUCE)
    velmor_add_library(velmor_params STATIC
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/AppServices.cpp
            ${CMAKE_CURRENT_LIST_DIR}/CParamSet.cpp
            ${CMAKE_CURRENT_LIST_DIR}/CParamValue.cpp
            ${CMAKE_CURRENT_LIST_DIR}/CTavikProcessor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/CTavikProcessorEditor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/MessageThread.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ParamText.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ParameterTables.cpp
            ${CMAKE_CURRENT_LIST_DIR}/XmlText.cpp
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}
        LIBS velmor_juce velmor_log)

    velmor_add_test(velmor_params_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/DescriptorTablesTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/ParamSetModelTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/ParamSetTextTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/XmlTextTest.cpp
        LIBS velmor_params velmor_params_testing)
    velmor_add_fuzzer(velmor_paramset_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ParamSetReaderFuzzer.cpp
        LIBS velmor_params
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
endif()
