# Run by cpack after the files are installed into its staging folder and
# before the package is made; it brings them into the form Debian's own
# packages have. The install step has already stripped the debug symbols of
# the programs; this also drops the compiler's notes from them, and
# compresses the manual pages (reproducibly: no name, no time stamp).
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

if(CPACK_STRIP_FILES)
    file(GLOB programs "${root}/usr/bin/*")
    foreach(program IN LISTS programs)
        file(READ "${program}" magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46") # not an ELF file, e.g. a script
            continue()
        endif()
        execute_process(COMMAND "${CPACK_QRW_STRIP}" --remove-section=.comment
                                --remove-section=.note "${program}"
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "could not strip the compiler's notes from ${program}")
        endif()
    endforeach()
endif()

file(GLOB_RECURSE pages "${root}/usr/share/man/*")
foreach(page IN LISTS pages)
    if(page MATCHES "\\.gz$")
        continue()
    endif()
    execute_process(COMMAND "${CPACK_QRW_GZIP}" -9nf "${page}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "could not compress ${page}")
    endif()
endforeach()
