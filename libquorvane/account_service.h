#pragma once

namespace standin {

// The account server's address, external login, login facts, HTTP through the core, and the
// server and proxy settings.
void registerAccountOperations();

} // namespace standin
