# The equaliser core and its filter design.
target_sources(velmor_dsp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EllipticDesign.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BandFilterDesign.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TavikEQ.cpp)

velmor_add_test(eq_core_test JUCE_FREE
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/EllipticDesignTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/BandFilterDesignTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/TavikEQTest.cpp
    LIBS velmor_dsp)
