# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: cpack -G DEB in a Release build directory makes
# munk_<version>-<revision>_<architecture>.deb. Its Depends come from the libraries the
# programs link (dpkg-shlibdeps); the display libraries, which munk loads only to show a
# picture, are recommended, and the tools of the recipes that make PCX files suggested.
# Its documentation: the machine-readable copyright, the changes (CHANGELOG.md) and the
# package's own changelog.
set(MUNK_DEBIAN_REVISION 1)
set(MUNK_DEBIAN_VERSION ${PROJECT_VERSION}-${MUNK_DEBIAN_REVISION})
# The address the project's commits carry.
set(MUNK_MAINTAINER "the munk developers <maintainers@users.noreply.c-seed-88efcd92.example>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME munk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MUNK_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "the munk developers")
set(CPACK_PACKAGE_CONTACT ${MUNK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MUNK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of 8-bit PCX pictures to VORK picture files")
# Lines of at most 79 characters, as a terminal of 80 columns shows them indented by one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "munk takes an 8-bit run-length encoded PCX picture, shows it in a window or
in the terminal until Enter is pressed, and writes it as a VORK picture file:
run-length encoded, and password-protected on request. It reports the picture
size, the escape colour and the lengths of both files, and ends with an exit
code that tells each refusal from success.

vork reads VORK files back: it prints what a file holds, checks it (also
against a password), shows it, and exports it as PNG, PPM or an 8-bit PCX
file that munk converts back to the same VORK file.

MUNK.COM, the same converter as a DOS program for VESA cards, is in
/usr/share/munk/dos.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, libchafa0, libglib2.0-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "imagemagick | netpbm")
set(CPACK_STRIP_FILES ON)

# The changes as changelog.gz, the package's changelog as changelog.Debian.gz, compressed as
# Debian installs them.
find_program(MUNK_GZIP NAMES gzip REQUIRED)
set(docs ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${docs}/changelog COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian ${docs}/changelog.Debian @ONLY)
set(changelogs)
foreach(name changelog changelog.Debian)
  add_custom_command(OUTPUT ${docs}/${name}.gz
    COMMAND ${MUNK_GZIP} -9 -n -f -k ${docs}/${name}
    DEPENDS ${docs}/${name}
    VERBATIM)
  list(APPEND changelogs ${docs}/${name}.gz)
endforeach()
add_custom_target(changelogs ALL DEPENDS ${changelogs})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelogs}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian is told to accept, each with the reason beside it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME munk)
# ---- munk-desktop: the desktop files of desktop/, a package of their own ----
# The gdk-pixbuf loader, the file type, the thumbnailer and the desktop entry (the component
# desktop), so that munk itself needs nothing of gdk-pixbuf; munk suggests it. Debian's own
# triggers bring them in and out: libgdk-pixbuf-2.0-0's on the loaders folder rebuilds
# loaders.cache, shared-mime-info's on share/mime/packages the MIME database. Each component
# is a package of its own; the rest of the install, with no component named, is munk.
if(TARGET pixbufloader-vork)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME munk)
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME munk-desktop)
  set(CPACK_COMPONENT_DESKTOP_DISPLAY_NAME munk-desktop)
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "munk (= ${MUNK_DEBIAN_VERSION}), shared-mime-info")
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "libgdk-pixbuf2.0-bin")
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS "")
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION graphics)
  string(APPEND CPACK_DEBIAN_PACKAGE_SUGGESTS ", munk-desktop")
  set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
    "VORK pictures on the desktop: file type, thumbnails, viewers
The file type image/x-vork, VORK picture, for shared-mime-info, a
gdk-pixbuf loader that reads VORK files with munk's own reader, so that every
GTK picture viewer opens them and gdk-pixbuf-thumbnailer makes their
thumbnails, and a desktop entry that opens a VORK picture with vork show.
Password-protected pictures are refused by the loader: vork show -p opens
them.")
  # Each package's synopsis is the first line of its own description: munk's is the summary.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/desktop/cpack_project.cmake)
  foreach(component UNSPECIFIED MUNK)
    if(NOT DEFINED CPACK_DEBIAN_${component}_DESCRIPTION)
      set(CPACK_DEBIAN_${component}_DESCRIPTION
        "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
    endif()
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${docs}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/munk-desktop COMPONENT desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME munk-desktop COMPONENT desktop)
endif()
include(CPack)
