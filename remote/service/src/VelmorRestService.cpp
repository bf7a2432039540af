#include "VelmorRestService.h"

VelmorRestService::VelmorRestService()
{
    log_str ("Velmor Remote Service initiated. Version: " + getSDKVersionStr());
}

VelmorRestService::~VelmorRestService() = default;

void VelmorRestService::startListening()
{
}

void VelmorRestService::shutdown()
{
    mStatus.releaseAll();
}

void VelmorRestService::disconnect (int)
{
}

void VelmorRestService::authenticate (int code, const char*, Capabilities&)
{
    bool found = false;
    mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onAuthenticationResult, code, found);
}

void VelmorRestService::onServicePublishSuccess()
{
    int port = mServicePort;
    mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onServicePublished, port);
}

void VelmorRestService::onServicePublishError()
{
    mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onServicePublishFailed);
}
