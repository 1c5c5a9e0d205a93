#pragma once

namespace standin {

// Session operations that answer neutral values until simulated sessions exist.
void registerNeutralOperations();
// The connection manager's operations, with no simulated incoming clients yet.
void registerConnectionManagerOperations();

} // namespace standin
