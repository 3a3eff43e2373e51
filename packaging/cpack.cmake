# Debian package of TALVO: `cpack -G DEB` in the build directory gives
# talvo_<version>_<arch>.deb with the stripped program, the compressed
# manual page, the plain-text manual, the copyright file and the changelog,
# installed under /usr. Included from the top-level CMakeLists.txt after the
# install rules; packaging/debian_files.cmake adds what only the package
# has. lintian finds no error and no warning in it (tests/install/package.sh).

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "talvo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "TALVO developers")
set(CPACK_PACKAGE_CONTACT "TALVO developers <talvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "list the differences between two binary files")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The program without its symbols and debug information; the stored default
# options live in its data, which stripping keeps.
set(CPACK_STRIP_FILES ON)
# Directories 755 and files 644 (the program 755), whatever the umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

find_program(TALVO_GZIP gzip)
set(CPACK_TALVO_GZIP "${TALVO_GZIP}")
set(CPACK_TALVO_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake")

set(CPACK_DEBIAN_PACKAGE_NAME "talvo")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The long description; CPack puts the summary above it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"TALVO compares two binary files of up to 32,700 bytes byte by byte,
aligns them by a shortest edit script and lists every stretch in which
they differ as changed, deleted or inserted bytes, with hexadecimal and
character dump lines. It pages the listing on the terminal with a status
line, writes it unchanged when output is redirected, pairs files by
wildcard patterns and directories, and keeps its default options inside
its own executable.")
# Library dependencies are read from the program by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
