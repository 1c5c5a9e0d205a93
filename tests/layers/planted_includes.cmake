# Runs the layer check on scratch copies of the fixture tree: the copy as it stands passes; each
# case plants one include line in one file and the check must fail, naming that file and include.
# Usage: cmake -DCHECK=<check_layers.cmake> -DFIXTURE=<tree> -DSCRATCH=<folder> -P planted_includes.cmake
foreach(var CHECK FIXTURE SCRATCH)
    if(NOT ${var})
        message(FATAL_ERROR "planted_includes: ${var} is not set")
    endif()
endforeach()

set(failures "")

# Copies the fixture afresh, adds `line` to `file` (created when missing) and runs the check.
function(run_check file line out_result out_output)
    file(REMOVE_RECURSE "${SCRATCH}")
    file(COPY "${FIXTURE}/" DESTINATION "${SCRATCH}")
    if(file)
        file(APPEND "${SCRATCH}/${file}" "${line}\n")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${SCRATCH} -P "${CHECK}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

run_check("" "" result output)
if(NOT result EQUAL 0 OR NOT output MATCHES "no upward include")
    list(APPEND failures "the fixture as it stands: expected a pass, got ${result}:\n${output}")
endif()

# file | the planted line | what the check must name
set(cases
    "app/models/state.cpp|#include \"desktop/cm_window.h\"|app/models/state.cpp: #include \"desktop/cm_window.h\""
    "app/utils/format.h|#include \"common/widgets/toast.h\"|app/utils/format.h: #include \"common/widgets/toast.h\""
    "app/models/state.cpp|#include \"../desktop/cm_window.h\"|app/models/state.cpp: #include \"../desktop/cm_window.h\""
    "app/models/state.h|#  include <desktop/cm_window.h>|app/models/state.h: #include \"desktop/cm_window.h\""
    "app/models/deep/nested.cpp|#include \"common/widgets/toast.h\"|app/models/deep/nested.cpp: #include \"common/widgets/toast.h\""
    "app/utils/format.cpp|#include \"../common/widgets/toast.h\"|app/utils/format.cpp: #include \"../common/widgets/toast.h\""
    "platform/engine.cpp|#include \"models/state.h\"|platform/engine.cpp: #include \"models/state.h\""
    "platform/bridge/port.h|#include \"window_context.h\"|platform/bridge/port.h: #include \"window_context.h\""
    "app/window_context.h|#include \"desktop/cm_window.h\"|app/window_context.h: #include \"desktop/cm_window.h\"")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 file)
    list(GET fields 1 line)
    list(GET fields 2 named)
    run_check("${file}" "${line}" result output)
    string(FIND "${output}" "${named}" at)
    if(result EQUAL 0 OR at EQUAL -1)
        list(APPEND failures "${line} in ${file}: expected a failure naming '${named}', got ${result}:\n${output}")
    endif()
endforeach()

# What stays inside its layer passes: a model on a non-widget common header, the hub, its own folder.
set(allowed
    "app/models/state.cpp|#include \"common/shared.h\""
    "app/models/state.cpp|#include \"utils/format.h\""
    "app/utils/format.cpp|#include \"window_context.h\""
    "platform/bridge/port.h|#include <QObject>")
foreach(case IN LISTS allowed)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 file)
    list(GET fields 1 line)
    run_check("${file}" "${line}" result output)
    if(NOT result EQUAL 0)
        list(APPEND failures "${line} in ${file}: expected a pass, got ${result}:\n${output}")
    endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
if(failures)
    list(JOIN failures "\n" listed)
    message(FATAL_ERROR "${listed}")
endif()
message(STATUS "The check fails on every planted upward include and passes the rest")
