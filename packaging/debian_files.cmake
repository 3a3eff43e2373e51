# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staging tree of the Debian
# package, after the install rules and before the package is made: what a
# Debian package has and a plain `cmake --install` does not. The manual page
# and the changelog are compressed with gzip -9n (no name, no time stamp),
# and the copyright file and the changelog go to /usr/share/doc/talvo.

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(page "${root}/share/man/man1/talvo.1")
if(NOT EXISTS "${page}")
  message(FATAL_ERROR "debian_files: no manual page at ${page}")
endif()

set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_TALVO_PACKAGING_DIR}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS ${file_mode})
file(COPY "${CPACK_TALVO_PACKAGING_DIR}/changelog" DESTINATION "${doc}"
     FILE_PERMISSIONS ${file_mode})

foreach(f "${page}" "${doc}/changelog")
  execute_process(COMMAND "${CPACK_TALVO_GZIP}" -9nf "${f}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "debian_files: gzip failed on ${f}")
  endif()
  file(CHMOD "${f}.gz" PERMISSIONS ${file_mode})
endforeach()
