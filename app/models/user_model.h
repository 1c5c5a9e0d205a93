#pragma once

#include "models/pending_sub_model.h"

// The account user; filled in by the account work.
class UserModel : public PendingSubModel {};
