# A library for the Windows build that a script cross-builds from Debian's source package once per
# machine and version, or finds in the machine's cache, and prints the install prefix of. Sets the
# cache path `root_variable` to it unless that already names another build; `marker` is a file the
# build must hold.
function(kt_cross_built_library what root_variable script marker)
    if(NOT ${root_variable})
        execute_process(COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${script}
            OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0 OR NOT EXISTS "${prefix}/${marker}")
            message(FATAL_ERROR "${what} for MinGW-w64 could not be built (cmake/${script})")
        endif()
        set(${root_variable} "${prefix}" CACHE PATH "${what} built for MinGW-w64")
    endif()
    message(STATUS "${what} for MinGW-w64: ${${root_variable}}")
endfunction()
