#pragma once

namespace standin {

// The core's HTTP transport for the application's account requests: main_http_request starts a
// request on a thread of its own, main_get_http_status polls its reply by the URL text.
void registerHttpOperations();

} // namespace standin
