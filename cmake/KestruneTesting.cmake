include(GoogleTest)

# kestrune_add_test(<name> SOURCES <files...> LIBRARIES <targets...>)
# One GoogleTest executable; every test case becomes its own CTest test so that `ctest -j` spreads them.
# The shared main (tests/support/test_main.cpp) runs offscreen with a temporary QUORVANE_STANDIN_HOME;
# KESTRUNE_SOURCE_DIR and KESTRUNE_BINARY_DIR name the tree being tested.
function(kestrune_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE kestrune_test_main kestrune_warnings ${ARG_LIBRARIES})
    # Listing the tests of a sanitizer build on a loaded machine can take longer than the default 5 s.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
endfunction()
