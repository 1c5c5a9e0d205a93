#pragma once

// What a real core does to the program around it after an installation: it starts the program
// again (installed, or for the install page) and may end the running process. The stand-in does so
// only inside the runner that lies beside it; inside any other program (a test) it does nothing.

#include <string>
#include <vector>

namespace standin {

// True when this process is the runner "kestrune" of the stand-in's own folder.
bool runsInsideRunner();
// Starts that runner with `arguments`, without waiting for it; false when it could not start.
bool startRunner(const std::vector<std::string>& arguments);
// Ends this process at once with exit code 0 (the installer's hand-over).
[[noreturn]] void endProcess();

} // namespace standin
