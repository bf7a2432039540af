# The application's end of remote control: the remote manager and its listener, linked
# into the application together with the service library libVelmorPlayer_sdk.
if(NOT VELMOR_WITH_JUCE OR NOT TARGET VelmorPlayer_sdk)
    return()
endif()

add_library(velmor_remote_bridge STATIC
    ${CMAKE_CURRENT_LIST_DIR}/RemoteMappings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RemoteModuleState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelmorRemoteListener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelmorRemoteManager.cpp)
target_include_directories(velmor_remote_bridge PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmor_remote_bridge PUBLIC velmor_main_component velmor_devices VelmorPlayer_sdk)
target_compile_options(velmor_remote_bridge PRIVATE -Wall -Wextra)
