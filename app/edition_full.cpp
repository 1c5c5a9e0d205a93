#include "consts.h"

bool isSupportEdition() {
    return false;
}
