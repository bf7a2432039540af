# Noise-reduction, level-meter and word-length cores, and the process-wide FFT plans.
pkg_check_modules(VELMOR_FFTW3 REQUIRED IMPORTED_TARGET fftw3)

target_sources(velmor_dsp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/RealFftPlans.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuenvarBBDN.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TavikMeter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TavikPCM.cpp)
target_link_libraries(velmor_dsp PRIVATE PkgConfig::VELMOR_FFTW3)

velmor_add_test(dsp_noise_reduction_test JUCE_FREE
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/QuenvarBBDNTest.cpp
    LIBS velmor_dsp)
velmor_add_test(dsp_meter_test JUCE_FREE
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TavikMeterTest.cpp
    LIBS velmor_dsp)
velmor_add_test(dsp_dither_test JUCE_FREE
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TavikPCMTest.cpp
    LIBS velmor_dsp)
velmor_add_fuzzer(dsp_cores_fuzzer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/CoresFuzzer.cpp
    LIBS velmor_dsp)
