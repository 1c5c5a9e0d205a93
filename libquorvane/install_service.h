#pragma once

// The simulated installer: the install page's choices go into a folder (a program file, a manifest
// and one file per chosen shortcut or printer), and the stand-in counts as installed from then on.

#include "operation_registry.h"

#include <filesystem>
#include <string>

namespace standin {

void registerInstallOperations();

// The record of the simulated installation ({"path", "options"}), or null when there is none.
Json installationRecord();

// Installs into `folder` with the option text of the install page (" startmenu desktopicon ...").
// Throws CoreFailure for an unknown option, a relative folder or a folder that cannot be written.
void installInto(const std::string& optionText, const std::string& folder);

} // namespace standin
