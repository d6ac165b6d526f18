# One ctest test per test function of a Qt Test program (per data row of a data-driven one),
# found after each build by asking the program for them (-datatags), as gtest_discover_tests
# does for GoogleTest programs: ctest runs them side by side, and one that hangs shows by its
# own name.
#
#   kestrune_discover_qt_tests(<target> PREFIX <name prefix> [TIMEOUT <seconds>] [TOGETHER])
#
# Each test is named <prefix>.<function> (<prefix>.<function>:<row>), runs the program with that
# function (row) alone on the offscreen platform, and has the time-out given (180 s by default). TOGETHER, for a program
# whose functions build on each other, makes it one test <prefix> that runs them all in order.
set(KESTRUNE_QT_DISCOVER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QtTestDiscover.cmake)

function(kestrune_discover_qt_tests target)
    cmake_parse_arguments(arg "TOGETHER" "PREFIX;TIMEOUT" "" ${ARGN})
    if(NOT arg_PREFIX)
        message(FATAL_ERROR "kestrune_discover_qt_tests(${target}): PREFIX is missing")
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 180)
    endif()
    if(arg_TOGETHER)
        add_test(NAME ${arg_PREFIX} COMMAND ${target})
        set_tests_properties(${arg_PREFIX} PROPERTIES
            ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${arg_TIMEOUT})
        return()
    endif()
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_qt_tests.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_qt_include.cmake)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D BINARY=$<TARGET_FILE:${target}> -D OUTPUT=${list_file}
                -D PREFIX=${arg_PREFIX} -D TIMEOUT=${arg_TIMEOUT}
                -P ${KESTRUNE_QT_DISCOVER_SCRIPT}
        BYPRODUCTS ${list_file}
        VERBATIM)
    # Until the program is built, one test that says so.
    file(WRITE ${include_file}
        "if(EXISTS \"${list_file}\")\n"
        "    include(\"${list_file}\")\n"
        "else()\n"
        "    add_test(${arg_PREFIX}.NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
