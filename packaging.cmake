# The Debian package: cpack -G DEB in a Release build directory makes
# munk_<version>_<architecture>.deb. Its Depends come from the libraries the programs link
# (dpkg-shlibdeps); the display libraries, which munk loads only to show a picture, are
# recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME munk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the munk developers")
# Whoever builds a package to hand on names themselves here, with an address that reaches them:
# cmake -DMUNK_PACKAGE_CONTACT="Name <address>".
set(MUNK_PACKAGE_CONTACT "the munk developers <munk@localhost>" CACHE STRING
  "Maintainer of the Debian package: Name <address>")
set(CPACK_PACKAGE_CONTACT "${MUNK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of 8-bit PCX pictures to VORK picture files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "munk takes an 8-bit run-length encoded PCX picture, shows it in a window or in the
terminal until Enter is pressed, and writes it as a VORK picture file: run-length encoded,
and password-protected on request. It reports the picture size, the escape colour and the
lengths of both files, and ends with an exit code that tells each refusal from success.

vork reads VORK files back: it prints what a file holds, checks it (also against a
password), shows it, and exports it as PNG, PPM or an 8-bit PCX file that munk converts
back to the same VORK file.

MUNK.COM, the same converter as a DOS program for VESA cards, is in /usr/share/munk/dos.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, libchafa0, libglib2.0-0")
set(CPACK_STRIP_FILES ON)
include(CPack)
