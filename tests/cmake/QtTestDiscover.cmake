# Run by kestrune_discover_qt_tests after a build: lists the test functions of the Qt Test
# program BINARY, each data row of a data-driven one on its own (-datatags), and writes one
# add_test for each into OUTPUT: PREFIX.<function>, or PREFIX.<function>:<row> (blanks in the
# row's name become '_' in the test's name).
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${BINARY} -datatags
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${BINARY} -datatags failed (${status}):\n${listing}${errors}")
endif()
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
set(identifier "[A-Za-z_][A-Za-z0-9_]*")
foreach(line IN LISTS lines)
    # "Class function" or "Class function row name"
    if(NOT line MATCHES "^${identifier}(::${identifier})* (${identifier})( (.+))?$")
        continue()
    endif()
    set(function ${CMAKE_MATCH_2})
    set(row "${CMAKE_MATCH_4}")
    if(row STREQUAL "")
        set(name "${PREFIX}.${function}")
        set(argument "${function}")
    else()
        string(REPLACE " " "_" row_name "${row}")
        set(name "${PREFIX}.${function}:${row_name}")
        set(argument "${function}:${row}")
    endif()
    string(APPEND content
        "add_test([=[${name}]=] [=[${BINARY}]=] [=[${argument}]=])\n"
        "set_tests_properties([=[${name}]=] PROPERTIES\n"
        "    ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${TIMEOUT})\n")
    math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${BINARY} -datatags listed no test function:\n${listing}")
endif()
file(WRITE ${OUTPUT} "${content}")
