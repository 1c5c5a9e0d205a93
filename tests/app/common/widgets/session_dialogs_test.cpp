// The session dialogs as a user meets them, on the real stand-in core.
#include "../../models/session_events_fixture.h"
