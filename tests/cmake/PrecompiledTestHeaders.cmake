# Precompiled headers for the test programs: GoogleTest's and the standard library's for the
# GoogleTest programs, Qt Widgets' for the Qt Test programs. Each set is compiled once, in a
# small program of its own, and every test program of its kind takes it from there instead of
# reading the headers again for every test source: a Qt Test source, which spent half its
# compile time on Qt's headers, compiles in little more than half the time.
#
#   kestrune_precompile_test_headers(<test program>...)
#
# A precompiled header is used only where it was compiled with the same options, so a
# GoogleTest program that links Qt (its position-independent code and Qt's definitions) keeps
# reading its headers itself.
set(KESTRUNE_PCH_HOST_SOURCE ${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaderHost.cpp)

# Sets <out> to TRUE when <target> links a Qt library, directly or through our libraries.
function(kestrune_links_qt target out)
    set(seen)
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(current MATCHES "^Qt6::")
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(imported ${current} IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(libraries)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND libraries ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND libraries ${interface})
        endif()
        foreach(library IN LISTS libraries)
            # $<LINK_ONLY:x> and other wrappers name the target inside.
            string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" library "${library}")
            list(APPEND pending ${library})
        endforeach()
    endwhile()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

function(kestrune_precompile_test_headers)
    add_executable(kestrune_pch_gtest ${KESTRUNE_PCH_HOST_SOURCE})
    target_link_libraries(kestrune_pch_gtest PRIVATE GTest::gtest)
    target_precompile_headers(kestrune_pch_gtest PRIVATE
        <gtest/gtest.h> <algorithm> <atomic> <chrono> <filesystem> <fstream> <functional> <map>
        <memory> <sstream> <string> <thread> <vector>)
    find_package(Qt6 QUIET COMPONENTS Widgets)
    if(Qt6Widgets_FOUND)
        # Neither Qt Test nor its headers: it defines the test's own build folder, which differs
        # from one test folder to the next, and a precompiled header serves only the
        # definitions it was compiled with.
        add_executable(kestrune_pch_qt ${KESTRUNE_PCH_HOST_SOURCE})
        target_link_libraries(kestrune_pch_qt PRIVATE Qt6::Widgets)
        target_precompile_headers(kestrune_pch_qt PRIVATE
            <QtWidgets> <string> <vector> <memory> <functional>)
    endif()
    foreach(target IN LISTS ARGN)
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(NOT libraries)
            continue()
        endif()
        if("Qt6::Test" IN_LIST libraries AND TARGET kestrune_pch_qt)
            target_precompile_headers(${target} REUSE_FROM kestrune_pch_qt)
            # The meta-object code of a test comes with its source (#include "Test.moc"): the
            # collection file moc adds is empty, and would take longer to load Qt's
            # precompiled headers than to compile.
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        elseif("GTest::gtest_main" IN_LIST libraries)
            kestrune_links_qt(${target} qt)
            if(NOT qt)
                target_precompile_headers(${target} REUSE_FROM kestrune_pch_gtest)
            endif()
        endif()
    endforeach()
endfunction()
