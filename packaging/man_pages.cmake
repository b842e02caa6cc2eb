# Manual pages, made at build time from each program's --help and --version
# by help2man, and installed under share/man/man1 (so also into the .deb).
find_program(HELP2MAN_EXECUTABLE help2man)
if(NOT HELP2MAN_EXECUTABLE)
    message(WARNING "help2man not found: no manual pages (scripts/install-deps installs it)")
    return()
endif()

set(qrw_man_dir ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${qrw_man_dir})

# qrw_man_page(TARGET "one-line description")
function(qrw_man_page target description)
    set(page ${qrw_man_dir}/${target}.1)
    # The window's program needs no display for --help; the time limit keeps
    # a program that would start instead of answering from hanging the build.
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QRW418_PORTS=
                timeout 20 ${HELP2MAN_EXECUTABLE} --no-info --no-discard-stderr
                --name=${description} --output=${page} $<TARGET_FILE:${target}>
        DEPENDS ${target}
        COMMENT "Manual page of ${target}"
        VERBATIM)
    add_custom_target(man_${target} ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

qrw_man_page(qrw418-cli "command-line twin of the QRW418 service tool for scripts")
if(TARGET qrw418-sim)
    qrw_man_page(qrw418-sim "virtual QRW418 module on a pseudo-terminal")
endif()

# The window's program gets its page once it answers --help on its own
# (its command line is read with QCommandLineParser); until then it would
# open its window instead.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/main.cpp)
file(READ ${PROJECT_SOURCE_DIR}/app/main.cpp qrw_app_main)
string(FIND "${qrw_app_main}" "addHelpOption" qrw_app_has_help)
if(qrw_app_has_help GREATER_EQUAL 0)
    qrw_man_page(qrw418 "service tool for the QRW418 controller module")
else()
    message(STATUS "qrw418 has no --help yet: its manual page is not made")
endif()
