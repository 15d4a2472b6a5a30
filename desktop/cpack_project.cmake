# Read by cpack before it makes the packages. CPack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY,
# the one summary of the project, before the description of every package it makes, unless
# the summary is CPack's default; taken as the default, it goes before none, and each
# package's description begins with its own synopsis (packaging.cmake).
set(CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
