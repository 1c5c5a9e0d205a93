#pragma once

#include "models/pending_sub_model.h"

// The account's groups; filled in by the account work.
class GroupModel : public PendingSubModel {};
