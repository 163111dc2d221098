# The one version of the build, run as a script at every build (cmake -P):
#   cmake -DKREDIT_SOURCE_DIR=... -DKREDIT_BASE_VERSION=1.2.0 -DKREDIT_VERSION_DIR=... -P Version.cmake
#
# From a git checkout the version is the project's version plus the commit:
#   1.2.0+git20250314.1a2b3c4         (commit date in UTC, abbreviated hash)
#   1.2.0+git20250314.1a2b3c4.dirty   (tracked files differ from that commit)
# Anywhere else (a source tarball, also one unpacked inside some other repository) it is the
# project's version alone. Every character is one a Debian version allows, so the package takes
# the same text.
#
# Writes into KREDIT_VERSION_DIR, each file only when its text changes (so an unchanged version
# rebuilds nothing):
#   KreditVersion.h   KREDIT_VERSION and KREDIT_VERSION_LABEL ("V1.2") for the programs
#   version.cmake     the version for cpack, the manual pages and the package's changelog, with
#                     its date (the commit's) in RFC 2822 form and in seconds since 1970
foreach(var KREDIT_SOURCE_DIR KREDIT_BASE_VERSION KREDIT_VERSION_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "Version.cmake needs -D${var}=...")
  endif()
endforeach()

set(version "${KREDIT_BASE_VERSION}")
# Without git the date is SOURCE_DATE_EPOCH's, else the time of the top CMakeLists.txt (a tarball
# keeps it): a date that does not move from build to build.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  file(TIMESTAMP "${KREDIT_SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP epoch "%s" UTC)

find_package(Git QUIET)
if(GIT_FOUND)
  # Only a repository whose top is this source tree counts: a tarball unpacked inside another
  # repository must not take that repository's commit.
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
    WORKING_DIRECTORY "${KREDIT_SOURCE_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE top
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(here "${KREDIT_SOURCE_DIR}" REALPATH)
  endif()
  if(rc EQUAL 0 AND top STREQUAL here)
    set(ENV{TZ} UTC)
    set(ENV{LC_ALL} C)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --no-show-signature
      "--format=%h %ct %cd" "--date=format-local:%Y%m%d %a, %d %b %Y %H:%M:%S +0000"
      WORKING_DIRECTORY "${KREDIT_SOURCE_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE commit
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND commit MATCHES "^([0-9a-f]+) ([0-9]+) ([0-9]+) (.+)$")
      set(version "${KREDIT_BASE_VERSION}+git${CMAKE_MATCH_3}.${CMAKE_MATCH_1}")
      set(epoch "${CMAKE_MATCH_2}")
      set(date "${CMAKE_MATCH_4}")
      # Compares contents (a file only touched does not count) and leaves the index alone: no
      # lock taken that a git command running meanwhile would trip over.
      execute_process(COMMAND "${GIT_EXECUTABLE}" --no-optional-locks diff --quiet HEAD --
        WORKING_DIRECTORY "${KREDIT_SOURCE_DIR}" RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
      if(dirty EQUAL 1)
        string(APPEND version ".dirty")
      endif()
    endif()
  endif()
endif()

if(NOT KREDIT_BASE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "Version.cmake: \"${KREDIT_BASE_VERSION}\" is not MAJOR.MINOR[.PATCH]")
endif()
set(label "V${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")

file(CONFIGURE OUTPUT "${KREDIT_VERSION_DIR}/KreditVersion.h" CONTENT
"#pragma once
// Written by cmake/Version.cmake at every build.
#define KREDIT_VERSION \"${version}\"
#define KREDIT_VERSION_LABEL \"${label}\"
")
file(CONFIGURE OUTPUT "${KREDIT_VERSION_DIR}/version.cmake" CONTENT
"set(KREDIT_VERSION \"${version}\")
set(KREDIT_VERSION_DATE \"${date}\")
set(KREDIT_VERSION_EPOCH \"${epoch}\")
")
