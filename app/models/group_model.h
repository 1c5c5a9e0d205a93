#pragma once

#include "models/forwarding_sub_model.h"

// The account's groups: the calls routed to them, announced through `forwarded`.
class GroupModel : public ForwardingSubModel {};
