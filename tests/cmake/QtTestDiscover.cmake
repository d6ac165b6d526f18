# Run by kestrune_discover_qt_tests after a build: lists the test functions of the Qt Test
# program BINARY and writes one add_test for each into OUTPUT (names PREFIX.<function>).
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${BINARY} -functions
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${BINARY} -functions failed (${status}):\n${listing}${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
        set(function ${CMAKE_MATCH_1})
        string(APPEND content
            "add_test([=[${PREFIX}.${function}]=] [=[${BINARY}]=] [=[${function}]=])\n"
            "set_tests_properties([=[${PREFIX}.${function}]=] PROPERTIES\n"
            "    ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${TIMEOUT})\n")
        math(EXPR count "${count} + 1")
    endif()
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${BINARY} -functions listed no test function:\n${listing}")
endif()
file(WRITE ${OUTPUT} "${content}")
