# The Debian package (scripts/package: cpack -G DEB in the release build), made from the install
# rules of cmake/Install.cmake. Its version is the build's (cmake/Version.cmake), read when cpack
# runs, so the package and the programs' --version always agree. The files only a Debian package
# carries (copyright, changelog, README.Debian) are added to its tree by cmake/PackageDocs.cmake.
set(KREDIT_PACKAGE_MAINTAINER "KR Edit developers <maintainers@kredit.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kredit)
set(CPACK_PACKAGE_VENDOR "KR Edit developers")
set(CPACK_PACKAGE_CONTACT "${KREDIT_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KREDIT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Dependencies come from the programs' shared libraries (dpkg-shlibdeps). The panel is laid out
# for Arial's metrics; Liberation Sans has them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor and remote control for KRseries DSP power amplifiers")
# The synopsis above is the description's first line; cpack adds it. No double quotes or semicolons
# here: they do not survive cpack's configuration file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KR Edit tunes the KRseries two-channel DSP power amplifiers (KRV200X,
KRV400X, KRV800X) over USB while you listen: amplifier mode, speaker load,
delay, polarity and limiter, crossovers, eight parametric and two dynamic
EQ bands per channel, presets and the amplifier's preset slots.

This package holds the editor (kredit), a command-line tool for scripts
(kredit-cli) and an amplifier emulator to try them without hardware
(krv-emulator). Its udev rule lets the user at the seat open the amplifier.
An amplifier plugged in before the installation needs to be plugged in
again, or sudo udevadm trigger to be run.")

configure_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDocs.cmake)
set(CPACK_KREDIT_DOCS_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)

# The source tarball (ninja package_source): the tree without git and build folders. Built from
# it, the programs' version is the project's alone.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "kredit-${PROJECT_VERSION}")
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.git$" "/build[^/]*/" "/tmp/" "\\.swp$")

include(CPack)
