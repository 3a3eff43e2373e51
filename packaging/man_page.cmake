# Run at install time (install(CODE) in the top-level CMakeLists.txt): puts
# the manual page in place with the directories of the prefix it is
# installed under. The prefix is known only now: `cmake --install --prefix`
# and CPack (/usr) give their own. doc/talvo.1 has @TALVO_BINDIR@ and
# @TALVO_DOCDIR@ where those directories go; the page with them filled in is
# written into the build tree and installed from there, so that
# file(INSTALL) handles DESTDIR, the install manifest and the mode as for
# any other file.
#
# Set by the caller: TALVO_PAGE_SOURCE, TALVO_PAGE_COPY, and the relative or
# absolute TALVO_BINDIR, TALVO_DOCDIR and TALVO_MANDIR of GNUInstallDirs.

foreach(dir TALVO_BINDIR TALVO_DOCDIR TALVO_MANDIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
# In the page a backslash is written \e and a minus sign \-, so that the
# names read as they are typed.
foreach(dir TALVO_BINDIR TALVO_DOCDIR)
  string(REPLACE "\\" "\\e" ${dir} "${${dir}}")
  string(REPLACE "-" "\\-" ${dir} "${${dir}}")
endforeach()

configure_file("${TALVO_PAGE_SOURCE}" "${TALVO_PAGE_COPY}" @ONLY)
file(INSTALL DESTINATION "${TALVO_MANDIR}/man1" TYPE FILE FILES "${TALVO_PAGE_COPY}")
