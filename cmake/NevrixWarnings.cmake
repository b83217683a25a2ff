# Warnings apply to our own targets only; third-party headers come in as system includes.
function(nevrix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
        -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
        -Wformat=2 -Wimplicit-fallthrough)
    if(NEVRIX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A library of one layer: every source in the folder list, public include root at the repository top.
function(nevrix_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    nevrix_warnings(${name})
endfunction()

# One gtest executable per layer, each test case registered with ctest. LABELS tags its cases:
# "threads" marks the binaries whose tests run threads of their own making (the link's sender,
# concurrent writers); CI runs those under ThreadSanitizer. PREFIX goes before every case's name, for
# a second binary that runs the same cases. SCREENS names offscreen screen files (JSON, as Qt's
# offscreen platform reads them): the cases then run once on each screen, their names prefixed with
# the file's name.
function(nevrix_test name)
    cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;DEPS;LABELS;SCREENS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    nevrix_warnings(${name})
    set(labels)
    if(ARG_LABELS)
        set(labels LABELS "${ARG_LABELS}")
    endif()
    if(NOT ARG_SCREENS)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}"
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${labels})
    endif()
    foreach(screen IN LISTS ARG_SCREENS)
        get_filename_component(screen_name "${screen}" NAME_WE)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            TEST_PREFIX "${ARG_PREFIX}${screen_name}/"
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${screen}" ${labels})
    endforeach()
endfunction()
