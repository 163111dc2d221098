# cmake --install: the editor, the command-line tool and the emulator, and what
# makes the editor part of a Linux desktop: the udev rule for the amplifier, the
# application entry that opens ".krp" preset files, the MIME type of those files,
# the icon, the AppStream metadata and the manual pages.
include(GNUInstallDirs)

set(KREDIT_INSTALL_TARGETS)
foreach(target kredit kredit-cli krv-emulator)
  if(TARGET ${target})
    list(APPEND KREDIT_INSTALL_TARGETS ${target})
  endif()
endforeach()
install(TARGETS ${KREDIT_INSTALL_TARGETS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# udev reads its rules from /etc/udev/rules.d and <prefix>/lib/udev/rules.d for the
# prefixes /usr and / only: a local install (/usr/local) puts the rule under /etc.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(KREDIT_UDEV_DEFAULT "/etc/udev/rules.d")
else()
  set(KREDIT_UDEV_DEFAULT "lib/udev/rules.d")
endif()
set(KREDIT_UDEV_RULES_DIR "${KREDIT_UDEV_DEFAULT}" CACHE STRING "Where the amplifier's udev rule is installed")
install(FILES resources/linux/70-krseries.rules DESTINATION ${KREDIT_UDEV_RULES_DIR})

install(FILES resources/linux/kredit.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/linux/kredit-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kredit.xml)
install(FILES resources/linux/kredit.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES resources/linux/icons/kredit-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kredit.png)
endforeach()
# AppStream: what software centres list.
install(FILES resources/linux/example.kredit.KREdit.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages, written at build time from each program's --help and --version and the sections
# of resources/linux/man (cmake/Manpage.cmake). They need help2man and all three programs.
find_program(KREDIT_HELP2MAN help2man)
if(TARGET kredit AND TARGET kredit-cli AND TARGET krv-emulator)
  if(NOT KREDIT_HELP2MAN)
    message(WARNING "help2man is missing: the manual pages are neither built nor installed")
  else()
    set(KREDIT_MANPAGES)
    foreach(program kredit kredit-cli krv-emulator)
      set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
      set(include ${PROJECT_SOURCE_DIR}/resources/linux/man/${program}.h2m)
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${KREDIT_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
                -DINCLUDE=${include} -DVERSION_FILE=${KREDIT_VERSION_DIR}/version.cmake -DOUTPUT=${page}
                -P ${PROJECT_SOURCE_DIR}/cmake/Manpage.cmake
        DEPENDS ${program} ${include} ${KREDIT_VERSION_DIR}/version.cmake ${PROJECT_SOURCE_DIR}/cmake/Manpage.cmake
        COMMENT "Manual page ${program}.1"
        VERBATIM)
      list(APPEND KREDIT_MANPAGES ${page})
    endforeach()
    add_custom_target(kredit_manpages ALL DEPENDS ${KREDIT_MANPAGES})
    install(FILES ${KREDIT_MANPAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# On a live system (no DESTDIR) the desktop's caches learn the new type and entry at once.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    find_program(KREDIT_UPDATE_MIME update-mime-database)
    find_program(KREDIT_UPDATE_DESKTOP update-desktop-database)
    find_program(KREDIT_UPDATE_ICONS gtk-update-icon-cache)
    find_program(KREDIT_UDEVADM udevadm)
    if(KREDIT_UPDATE_MIME)
      execute_process(COMMAND ${KREDIT_UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(KREDIT_UPDATE_DESKTOP)
      execute_process(COMMAND ${KREDIT_UPDATE_DESKTOP} "${CMAKE_INSTALL_PREFIX}/share/applications" OUTPUT_QUIET ERROR_QUIET)
    endif()
    # A theme folder with a cache shows no new icon until the cache is made again.
    if(KREDIT_UPDATE_ICONS AND EXISTS "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/icon-theme.cache")
      execute_process(COMMAND ${KREDIT_UPDATE_ICONS} -q -t -f "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(KREDIT_UDEVADM)
      execute_process(COMMAND ${KREDIT_UDEVADM} control --reload-rules OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
]])
