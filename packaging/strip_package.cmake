# Run by cpack after the files are installed into its staging folder and
# before the package is made. The install step has already stripped the debug
# symbols of the programs; this also drops the compiler's notes from them, as
# Debian's own packages do.
if(NOT CPACK_STRIP_FILES)
    return()
endif()
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
    file(READ "${program}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46") # not an ELF file, e.g. a script
        continue()
    endif()
    execute_process(COMMAND "${CPACK_QRW_STRIP}" --remove-section=.comment --remove-section=.note
                            "${program}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "could not strip the compiler's notes from ${program}")
    endif()
endforeach()
