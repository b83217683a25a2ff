# Fails when a folder includes a header of a folder above it. Run as a test:
#   cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
# Each folder names the folders it may include besides itself; tests/, bench/ and fuzz/ may include
# any of them and are not checked.
cmake_minimum_required(VERSION 3.25)

set(layers
    "app:"
    "dsp:app"
    "device:app"
    "model:app dsp"
    "sim:app device"
    "kit:app"
    "curve:app dsp kit"
    "sheet:app dsp model curve"
    "controller:app dsp device model sim kit curve sheet"
    "cli:app dsp device model sim sheet controller"
    "ui:app dsp device model sim kit curve sheet controller"
    "tools:app dsp device model sim controller cli")
set(known)
foreach(entry IN LISTS layers)
    string(REGEX REPLACE ":.*" "" folder "${entry}")
    list(APPEND known ${folder})
endforeach()

set(faults)
foreach(entry IN LISTS layers)
    string(REGEX REPLACE ":.*" "" folder "${entry}")
    string(REGEX REPLACE "^[^:]*:" "" allowed "${entry}")
    separate_arguments(allowed)
    list(APPEND allowed ${folder})
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[^\"]*\"([A-Za-z0-9_]+)/.*" "\\1" used "${line}")
            if(used IN_LIST known AND NOT used IN_LIST allowed)
                list(APPEND faults "${source}: ${folder}/ may not include ${used}/ (${line})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "every folder includes only the folders below it")
