# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages: cpack -G DEB in a Release build directory makes one package per
# component, <package>_<version>-<revision>_<architecture>.deb:
#   munk         component munk (every install rule without a component of its own): munk,
#                vork without its import program, the manual pages, the page, MUNK.COM
#   munk-import  component import: vork-import, the program of vork import, with libvips
# Each package's block below names its component, its recommends and suggests and its
# description; its Depends come from the libraries its programs link (dpkg-shlibdeps), and
# each has the machine-readable copyright, the package's changelog and its lintian overrides
# in /usr/share/doc/<package> (munk_package_docs). munk recommends munk-import and the display
# libraries, which munk loads only to show a picture, and suggests the tools of the recipes
# that make PCX files.
set(MUNK_DEBIAN_REVISION 1)
set(MUNK_DEBIAN_VERSION ${PROJECT_VERSION}-${MUNK_DEBIAN_REVISION})
# The address the project's commits carry.
set(MUNK_MAINTAINER "the munk developers <maintainers@users.noreply.c-seed-88efcd92.example>")

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE munk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MUNK_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "the munk developers")
set(CPACK_PACKAGE_CONTACT ${MUNK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MUNK_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL)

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
# munk_package_docs(COMPONENT PACKAGE): the copyright, the package's changelog and what
# lintian is told to accept (each with the reason beside it) in PACKAGE's own places.
function(munk_package_docs component package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${docs}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
    COMPONENT ${component})
endfunction()

# munk: the converter, the reader, their pages, the page and MUNK.COM; the changes too.
list(APPEND CPACK_COMPONENTS_ALL munk)
set(CPACK_DEBIAN_MUNK_PACKAGE_NAME munk)
set(CPACK_DEBIAN_MUNK_PACKAGE_RECOMMENDS "munk-import, libsdl2-2.0-0, libchafa0, libglib2.0-0")
set(CPACK_DEBIAN_MUNK_PACKAGE_SUGGESTS "imagemagick | netpbm, munk-desktop")
# Lines of at most 79 characters, as a terminal of 80 columns shows them indented by one.
set(CPACK_DEBIAN_MUNK_DESCRIPTION "converter of 8-bit PCX pictures to VORK picture files
munk takes an 8-bit run-length encoded PCX picture, shows it in a window or
in the terminal until Enter is pressed, and writes it as a VORK picture file:
run-length encoded, and password-protected on request. It reports the picture
size, the escape colour and the lengths of both files, and ends with an exit
code that tells each refusal from success.

vork reads VORK files back: it prints what a file holds, checks it (also
against a password), shows it, and exports it as PNG, PPM or an 8-bit PCX
file that munk converts back to the same VORK file. vork import, which turns
PNG, JPEG and other pictures into VORK files, is in the package munk-import.

The page /usr/share/munk/munk.html is munk in a web browser, compiled to
WebAssembly: it converts pictures and opens VORK files without a network.
MUNK.COM, the same converter as a DOS program for VESA cards, is in
/usr/share/munk/dos.")
install(FILES ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/munk
  COMPONENT munk)
munk_package_docs(munk munk)

# munk-import: vork import, with libpng, libjpeg-turbo, and libvips (loaded as a module of its
# own, only for the other formats and for --fit) with the libraries under it.
list(APPEND CPACK_COMPONENTS_ALL import)
set(CPACK_DEBIAN_IMPORT_PACKAGE_NAME munk-import)
set(CPACK_DEBIAN_IMPORT_PACKAGE_DEPENDS "munk (= ${MUNK_DEBIAN_VERSION})")
set(CPACK_DEBIAN_IMPORT_DESCRIPTION "vork import: photos and other pictures into VORK picture files
vork import turns PNG, JPEG, GIF, BMP, WebP, TIFF, PNM and PCX pictures into
VORK picture files in one step, in the best 255 colours that a VESA screen
shows, plain or password-protected, one picture or a folder of them on all
cores. It decodes PNG and JPEG with libpng and libjpeg-turbo, and the other
formats with libvips, which it loads only for them and for --fit; the package
munk holds vork itself and munk.")
munk_package_docs(import munk-import)

# munk-desktop: the desktop files of desktop/, so that munk itself needs nothing of gdk-pixbuf
# (munk suggests it): the gdk-pixbuf loader, the file type, the thumbnailer and the desktop
# entry. Debian's own triggers bring them in and out: libgdk-pixbuf-2.0-0's on the loaders
# folder rebuilds loaders.cache, shared-mime-info's on share/mime/packages the MIME database.
if(TARGET pixbufloader-vork)
  list(APPEND CPACK_COMPONENTS_ALL desktop)
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME munk-desktop)
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "munk (= ${MUNK_DEBIAN_VERSION}), shared-mime-info")
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "libgdk-pixbuf2.0-bin")
  set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
    "VORK pictures on the desktop: file type, thumbnails, viewers
The file type image/x-vork, VORK picture, for shared-mime-info, a
gdk-pixbuf loader that reads VORK files with munk's own reader, so that every
GTK picture viewer opens them and gdk-pixbuf-thumbnailer makes their
thumbnails, and a desktop entry that opens a VORK picture with vork show.
Password-protected pictures are refused by the loader: vork show -p opens
them.")
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${docs}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/munk-desktop COMPONENT desktop)
  # Its own overrides: besides the common one, its desktop entry runs vork, which is munk's.
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME munk-desktop COMPONENT desktop)
endif()

include(CPack)
