# The application's end of remote control: the remote manager and its listener, linked
# into the application together with the service library libVelmorPlayer_sdk.
if(NOT VELMOR_WITH_JUCE OR NOT TARGET VelmorPlayer_sdk)
    return()
endif()

velmor_add_library(velmor_remote_bridge STATIC
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/RemoteMappings.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RemoteModuleState.cpp
        ${CMAKE_CURRENT_LIST_DIR}/VelmorRemoteListener.cpp
        ${CMAKE_CURRENT_LIST_DIR}/VelmorRemoteManager.cpp
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}
    LIBS velmor_app_common velmor_devices VelmorPlayer_sdk)
