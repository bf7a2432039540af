# A stand-in application for the remote-control library's protocol tests and benchmark.
if(NOT VELMOR_TSAN AND TARGET VelmorPlayer_sdk)
    velmor_add_executable(remote_test_host SOURCES ${CMAKE_CURRENT_LIST_DIR}/remote_test_host.cpp LIBS VelmorPlayer_sdk)
endif()
