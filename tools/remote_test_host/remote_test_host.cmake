# A stand-in application for the remote-control library's protocol tests and benchmark.
if(NOT VELMOR_TSAN AND TARGET VelmorPlayer_sdk)
    add_executable(remote_test_host ${CMAKE_CURRENT_LIST_DIR}/remote_test_host.cpp)
    target_link_libraries(remote_test_host PRIVATE VelmorPlayer_sdk)
endif()
