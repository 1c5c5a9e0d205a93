#pragma once

// Qt's accessibility bridge connects to the session bus as the event loop starts, and the UI thread
// waits for it; without a bus address the bus library first tries to start a bus, a process of its
// own. Connecting ahead on a pool thread while the program sets up leaves the bridge a connection
// made (or known missing): the first window does not wait, and assistive tools find the program as
// before.
void connectSessionBusAhead();
