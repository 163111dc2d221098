# cmake --install: the editor, the command-line tool and the emulator, and what
# makes the editor part of a Linux desktop: the udev rule for the amplifier, the
# application entry that opens ".krp" preset files, the MIME type of those files
# and the icon.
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
install(FILES resources/svg/MakerLogo1x.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME kredit.svg)

# On a live system (no DESTDIR) the desktop's caches learn the new type and entry at once.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    find_program(KREDIT_UPDATE_MIME update-mime-database)
    find_program(KREDIT_UPDATE_DESKTOP update-desktop-database)
    find_program(KREDIT_UDEVADM udevadm)
    if(KREDIT_UPDATE_MIME)
      execute_process(COMMAND ${KREDIT_UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(KREDIT_UPDATE_DESKTOP)
      execute_process(COMMAND ${KREDIT_UPDATE_DESKTOP} "${CMAKE_INSTALL_PREFIX}/share/applications" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(KREDIT_UDEVADM)
      execute_process(COMMAND ${KREDIT_UDEVADM} control --reload-rules OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
]])
