#pragma once

namespace standin {

// Main, local, local UI, user-default, built-in and fixed options, "common" keys, process
// environment and the option-like facts of the settings pages.
void registerOptionsOperations();
// Forgets the environment variables set through the core (test control).
void clearCoreEnvironment();

} // namespace standin
