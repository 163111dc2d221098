# Writes one program's manual page at build time (cmake -P): help2man takes the options or
# commands from the program's own --help and --version, so the page cannot fall behind them, and
# the hand-written sections (description, files, environment, exit status, examples) from
#   resources/linux/man/PROGRAM.h2m.
#   cmake -DHELP2MAN=... -DPROGRAM=/path/to/prog -DINCLUDE=....h2m -DVERSION_FILE=.../version.cmake
#         -DOUTPUT=.../prog.1.gz -P Manpage.cmake
# The page's date is the version's (reproducible); the page is compressed with gzip -9n.
foreach(var HELP2MAN PROGRAM INCLUDE VERSION_FILE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "Manpage.cmake needs -D${var}=...")
  endif()
endforeach()
include("${VERSION_FILE}")
get_filename_component(name "${PROGRAM}" NAME)
get_filename_component(dir "${OUTPUT}" DIRECTORY)
set(work "${dir}/${name}.help2man")
file(MAKE_DIRECTORY "${work}")

# help2man knows the synopsis line by GNU's spelling "Usage:"; ours write "usage:". Known, the line
# leaves the description, and the page's own [SYNOPSIS] stands in its place.
file(WRITE "${work}/${name}"
"#!/bin/sh
out=$(\"${PROGRAM}\" \"$@\") || exit $?
printf '%s\\n' \"$out\" | sed '1s/^usage:/Usage:/'
")
file(CHMOD "${work}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)

set(ENV{SOURCE_DATE_EPOCH} "${KREDIT_VERSION_EPOCH}")
set(ENV{LC_ALL} C)
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--manual=KR Edit ${KREDIT_VERSION}" "--source=KR Edit" "--include=${INCLUDE}"
          "--output=${work}/${name}.1" "${work}/${name}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${err}")
endif()
execute_process(COMMAND gzip -9nf "${work}/${name}.1" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${work}/${name}.1")
endif()
file(RENAME "${work}/${name}.1.gz" "${OUTPUT}")
file(REMOVE_RECURSE "${work}")
