# The application's end of remote control: the remote manager and its listener. The service
# library libVelmorPlayer_sdk is not linked: the manager opens it when the service first
# starts (RemoteServiceLibrary), so the bridge takes its headers only.
if(NOT VELMOR_WITH_JUCE OR NOT TARGET VelmorPlayer_sdk)
    return()
endif()

velmor_add_library(velmor_remote_bridge STATIC
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/RemoteMappings.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RemoteModuleState.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RemoteServiceLibrary.cpp
        ${CMAKE_CURRENT_LIST_DIR}/VelmorRemoteListener.cpp
        ${CMAKE_CURRENT_LIST_DIR}/VelmorRemoteManager.cpp
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}
    LIBS velmor_app_common velmor_devices
    PRIVATE_LIBS ${CMAKE_DL_LIBS})
target_include_directories(velmor_remote_bridge SYSTEM PUBLIC $<TARGET_PROPERTY:VelmorPlayer_sdk,INTERFACE_INCLUDE_DIRECTORIES>)
