# The Debian package: its changelog and copyright file, what lintian may
# ignore in it, and the settings from which `cpack` makes the .deb.

# The package's changelog, compressed reproducibly (no name, no time stamp).
find_program(QRW_GZIP gzip REQUIRED)
set(qrw_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${qrw_changelog}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
            ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
    COMMAND ${QRW_GZIP} -9nf ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
    DEPENDS packaging/debian/changelog
    COMMENT "Compressing the package changelog" VERBATIM)
add_custom_target(qrw_package_changelog ALL DEPENDS ${qrw_changelog})
install(FILES packaging/debian/copyright ${qrw_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What lintian reports about the package but does not apply to it. While the
# window's program makes no manual page of its own (it has no --help yet),
# its missing page is listed too; the line goes when the page is made.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/debian/lintian-overrides)
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides qrw_lintian_overrides)
if(NOT TARGET man_qrw418)
    string(APPEND qrw_lintian_overrides
        "# qrw418 has no manual page until it answers --help.\n"
        "no-manual-page [usr/bin/qrw418]\n")
endif()
file(CONFIGURE OUTPUT packaging/lintian-overrides CONTENT "${qrw_lintian_overrides}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME qrw418)

# Whoever builds the package for others names themselves here.
set(QRW_PACKAGE_MAINTAINER "QRW418 service tool developers <qrw418-tool@example.org>"
    CACHE STRING "Maintainer of the Debian package: \"Name <address>\"")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qrw418)
set(CPACK_PACKAGE_VENDOR "QRW418 service tool developers")
set(CPACK_PACKAGE_CONTACT "${QRW_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_QRW_STRIP "${CMAKE_STRIP}")
set(CPACK_QRW_GZIP "${QRW_GZIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/package_staging.cmake)
# The package's revision (version 1.0.0-1); the top entry of
# packaging/debian/changelog names the same version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary line comes from the project's description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Watches a QRW418 controller module over a PC serial port (its output voltage,
current and PWM, DC input voltage, potentiometer settings, inputs and version)
and calibrates its DC input-voltage measurement.")
if(QRW_BUILD_SIM)
    string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION " Includes qrw418-sim, a
simulated module on a pseudo-terminal for trying the tool without hardware.")
endif()
# The Qt runtime the tool was built against, listed by hand so that building
# the package needs no extra tools; the platform plugins are loaded at run
# time and would not be found by a library scan; the toolkit's translations
# give the standard buttons their Chinese texts.
set(qrw_qt_floor "${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libqt6core6 (>= ${qrw_qt_floor}), libqt6gui6 (>= ${qrw_qt_floor}), libqt6widgets6 (>= ${qrw_qt_floor}), libqt6serialport6 (>= ${qrw_qt_floor}), libqt6charts6 (>= ${qrw_qt_floor}), qt6-qpa-plugins, qt6-translations-l10n")
# The Chinese texts of the window need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wqy-zenhei)
include(CPack)
