#pragma once

#include "web/web_reply.h"

#include <memory>

class OnDemandLibrary;

// The network library of this bundle (web/web_reply.h), in the lib folder beside the application's
// library; opened by the first request.
OnDemandLibrary& bundledWebLibrary();

// `request` sent through `library`; null when the library or its entry is missing (logged).
std::unique_ptr<WebReply> sendWebRequest(OnDemandLibrary& library, const WebRequest& request);
