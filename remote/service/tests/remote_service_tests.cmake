# The registries, the status store and the byte helpers: also run under ThreadSanitizer.
velmor_add_test(remote_core_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ObservableTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/StatusStoreTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ByteHelperTests.cpp
    LIBS velmor_remote_core)

if(NOT VELMOR_TSAN)
    velmor_add_test(remote_sdk_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/ItemJsonTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/StatusSetterTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ArtworkTests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/UtilityTests.cpp
        LIBS velmor_remote_sdk_objects)
    target_include_directories(remote_sdk_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
endif()
