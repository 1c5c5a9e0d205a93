#pragma once

namespace standin {

// Session operations that answer neutral values until simulated sessions exist.
void registerNeutralOperations();

} // namespace standin
