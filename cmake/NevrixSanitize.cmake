# Sanitizers for the whole build (NEVRIX_SANITIZE: address,undefined or thread).
#
# -fsanitize=undefined leaves out two checks that catch faults our code can have: a real number
# converted to an integer it does not fit (float-cast-overflow: a gain of 1e300 sent as a byte) and,
# with gcc, indexing past the declared bound of an array member (bounds-strict). Both are added
# whenever undefined is asked for. float-divide-by-zero is not: a division by zero has a defined
# result in IEEE arithmetic, and the curve and window code has not been checked for divisions that
# take that result on purpose; a check that fires on those would stop every sanitizer run.
function(nevrix_sanitize checks)
    set(all ${checks})
    if(checks MATCHES "undefined")
        if(NOT checks MATCHES "float-cast-overflow")
            string(APPEND all ",float-cast-overflow")
        endif()
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT checks MATCHES "bounds-strict")
            string(APPEND all ",bounds-strict")
        endif()
    endif()
    add_compile_options(-fsanitize=${all} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${all})
    message(STATUS "Sanitizers: ${all}")
endfunction()
