# Run by cpack on the package's tree before it is packed (CPACK_PRE_BUILD_SCRIPTS): the programs
# lose the compiler's notes that cpack's strip leaves (as dh_strip does), and the files of
# /usr/share/doc/kredit that only the Debian package carries are added. The copyright and README.Debian come
# from packaging/debian; the changelog names the version and the date of its commit (gzip -9n:
# no name or time stamp in it, so the same commit gives the same file).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return() # the source tarball
endif()
set(doc "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin")
  message(FATAL_ERROR "PackageDocs.cmake: no package tree at ${CPACK_TEMPORARY_DIRECTORY}")
endif()
# (file(COPY), not file(INSTALL): cpack's DESTDIR is set here, and the path above has it already.)
file(COPY "${CPACK_KREDIT_DOCS_DIR}/copyright" "${CPACK_KREDIT_DOCS_DIR}/README.Debian"
  DESTINATION "${doc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(WRITE "${doc}/changelog"
"${CPACK_PACKAGE_NAME} (${CPACK_DEBIAN_PACKAGE_VERSION}) unstable; urgency=medium

  * KR Edit ${CPACK_DEBIAN_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_KREDIT_VERSION_DATE}
")
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "PackageDocs.cmake: gzip failed on ${doc}/changelog")
endif()

file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "PackageDocs.cmake: strip failed on ${program}")
  endif()
endforeach()
