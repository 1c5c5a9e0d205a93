/*
 * Gathers the operations of the services into the registry, which runs this before its first
 * lookup and again after a reset has emptied the tables.
 */
#include "operation_registry.h"

#include "account_service.h"
#include "cm_service.h"
#include "editions_and_facts.h"
#include "file_jobs.h"
#include "file_service.h"
#include "global_streams.h"
#include "identity_service.h"
#include "install_service.h"
#include "options_service.h"
#include "peers_store.h"
#include "port_forward_service.h"
#include "session_service.h"
#include "startup_exports.h"
#include "system_facts.h"
#include "terminal_service.h"
#include "translate.h"
#include "update_service.h"

namespace standin {

// Each call here must bear being repeated and must not look an operation up: the first run happens
// inside the registry's call_once, which a lookup would enter again. A name registered twice keeps
// the later handler.
void registerOperations() {
    registerGlobalStreamOperations();
    registerStartupOperations();
    registerTranslateOperations();
    registerCmOperations();
    registerOptionsOperations();
    registerIdentityOperations();
    registerPeersOperations();
    registerAccountOperations();
    registerEditionAndFactOperations();
    registerInstallOperations();
    registerUpdateOperations();
    registerSystemFactOperations();
    registerSessionOperations();
    registerSessionActionOperations();
    registerSessionOptionOperations();
    registerFileOperations();
    registerFileJobOperations();
    registerTerminalOperations();
    registerPortForwardOperations();
}

} // namespace standin
