# Debian package of TALVO: `cpack -G DEB` in the build directory gives
# talvo_<version>_<arch>.deb with the program, the manual page and the
# plain-text manual, installed under /usr. Included from the top-level
# CMakeLists.txt after the install rules.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "talvo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "TALVO developers")
set(CPACK_PACKAGE_CONTACT "TALVO developers <talvo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "list the differences between two binary files")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_PACKAGE_NAME "talvo")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TALVO developers <talvo@localhost>")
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
