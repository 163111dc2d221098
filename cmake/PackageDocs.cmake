# Run by cpack on the package's tree before it is packed (CPACK_PRE_BUILD_SCRIPTS): the files of
# /usr/share/doc/kredit that only the Debian package carries. The copyright and README.Debian come
# from packaging/debian; the changelog names the version and the date of its commit (gzip -9n:
# no name or time stamp in it, so the same commit gives the same file).
set(doc "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin")
  message(FATAL_ERROR "PackageDocs.cmake: no package tree at ${CPACK_TEMPORARY_DIRECTORY}")
endif()
file(INSTALL "${CPACK_KREDIT_DOCS_DIR}/copyright" "${CPACK_KREDIT_DOCS_DIR}/README.Debian"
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
