# The remote-control service library libVelmorPlayer_sdk (no JUCE).
#
# velmor_remote_core holds what needs neither cpprestsdk nor Boost (the listener registry,
# the status store, the HTTP transport on libmicrohttpd, the pairing rules, SHA-1, base64,
# deflate, the event thread), so that the ThreadSanitizer build can check it; the library
# proper is built everywhere else.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(VELMOR_MHD REQUIRED IMPORTED_TARGET libmicrohttpd>=0.9.75)

velmor_add_library(velmor_remote_core STATIC
    SOURCES
        core/StatusStore.cpp
        core/Sha1.cpp
        core/Base64.cpp
        core/Deflate.cpp
        core/SerialExecutor.cpp
        core/HttpExchange.cpp
        core/MhdTransport.cpp
        core/PairingRules.cpp
    INCLUDE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/core
    LIBS ZLIB::ZLIB Threads::Threads
    PRIVATE_LIBS PkgConfig::VELMOR_MHD)
set_target_properties(velmor_remote_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

if(NOT VELMOR_TSAN)
    find_package(cpprestsdk CONFIG REQUIRED)
    find_package(OpenSSL REQUIRED)
    pkg_check_modules(VELMOR_DNSSD REQUIRED IMPORTED_TARGET avahi-compat-libdns_sd)
    pkg_check_modules(VELMOR_UUID REQUIRED IMPORTED_TARGET uuid)

    # The library's objects, linked whole into the shared library and into the tests that
    # reach its internals.
    velmor_add_library(velmor_remote_sdk_objects OBJECT
        SOURCES
            src/BonjourNotifier.cpp
            src/LibraryItems.cpp
            src/RequestAddress.cpp
            src/VelmorRemoteSDK.cpp
            src/VelmorRestService.cpp
            src/VelmorRestServiceArtwork.cpp
            src/VelmorRestServiceJson.cpp
            src/VelmorRestServicePairing.cpp
            src/VelmorRestServiceRoutes.cpp
            src/VelmorRestServiceStatus.cpp)
    target_include_directories(velmor_remote_sdk_objects
        PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
        PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
    target_link_libraries(velmor_remote_sdk_objects PUBLIC
        velmor_remote_core cpprestsdk::cpprest OpenSSL::SSL OpenSSL::Crypto PkgConfig::VELMOR_DNSSD PkgConfig::VELMOR_UUID)
    # cpprestsdk's U() macro clashes with other libraries' templates; we never use it.
    target_compile_definitions(velmor_remote_sdk_objects PUBLIC _TURN_OFF_PLATFORM_STRING)
    if(VELMOR_SANITIZE)
        # cpprestsdk's templates are instantiated here with hidden visibility, so their type
        # information differs from the copies inside libcpprest and the vptr check misfires.
        target_compile_options(velmor_remote_sdk_objects PUBLIC -fno-sanitize=vptr)
    endif()
    if(VELMOR_TESTS)
        # A build with tests takes a shorter pending-record idle time from the environment
        # (VELMOR_TEST_PENDING_IDLE_SECONDS), whatever its sanitizers; release builds (no
        # tests) have no such hook.
        target_compile_definitions(velmor_remote_sdk_objects PRIVATE VELMOR_REMOTE_TEST_HOOKS)
    endif()
    set_target_properties(velmor_remote_sdk_objects PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

    add_library(VelmorPlayer_sdk SHARED $<TARGET_OBJECTS:velmor_remote_sdk_objects>)
    target_include_directories(VelmorPlayer_sdk PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
    target_link_libraries(VelmorPlayer_sdk PRIVATE
        velmor_remote_core PkgConfig::VELMOR_MHD cpprestsdk::cpprest OpenSSL::SSL OpenSSL::Crypto PkgConfig::VELMOR_DNSSD PkgConfig::VELMOR_UUID)
    if(NOT VELMOR_SANITIZE)
        target_link_options(VelmorPlayer_sdk PRIVATE -Wl,--no-undefined)
    endif()
endif()
