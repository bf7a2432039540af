# The registries, the status store, the byte helpers, the transport and the pairing rules:
# also run under ThreadSanitizer.
velmor_add_test(remote_core_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ObservableTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/StatusStoreTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ByteHelperTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TransportTests.cpp
    LIBS velmor_remote_core)

if(NOT VELMOR_TSAN)
    velmor_add_test(remote_sdk_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/ItemJsonTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/StatusSetterTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ArtworkTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/UtilityTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/PairingTests.cpp
        LIBS velmor_remote_sdk_objects)
    velmor_add_fuzzer(remote_request_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/RequestFuzzer.cpp
        LIBS velmor_remote_sdk_objects)
    if(TARGET remote_request_fuzzer)
        target_include_directories(remote_request_fuzzer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
    endif()
    # The same service behind the real transport: bytes over a loopback socket.
    velmor_add_fuzzer(remote_transport_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransportFuzzer.cpp
        LIBS velmor_remote_sdk_objects
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/transport_corpus)
    if(TARGET remote_transport_fuzzer)
        target_include_directories(remote_transport_fuzzer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
    endif()

    if(TARGET remote_sdk_tests)
        target_include_directories(remote_sdk_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
    endif()
endif()

# The protocol as a remote sees it: a stand-in application linking the shared library
# (tools/remote_test_host), driven with curl from a script, inside a private network
# namespace (loopback only).
if(NOT VELMOR_TSAN AND VELMOR_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    foreach(part protocol dnssd)
        add_test(NAME remote_${part}
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/remote_protocol_test.py
                         --host $<TARGET_FILE:remote_test_host> --part ${part})
        set_tests_properties(remote_${part} PROPERTIES LABELS "unit;netns" TIMEOUT 600)
    endforeach()
    set_tests_properties(remote_protocol PROPERTIES COST 80)
endif()
