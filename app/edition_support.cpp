#include "consts.h"

// Linked only into the support edition's module.
bool isSupportEdition() {
    return true;
}
