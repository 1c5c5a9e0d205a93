#include "operation_registry.h"

namespace standin {

void registerOperations() {
    // Each service registers its operations here as it is built.
}

} // namespace standin
