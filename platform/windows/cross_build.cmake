# munk.exe, vork.exe and their release archive, cross-built for Windows in build/windows by a build of
# this same tree with mingw-w64.cmake as its toolchain file, when MinGW-w64 is installed
# (Debian's g++-mingw-w64-x86-64). None of this build's flags (sanitizers, build type) reach
# it but MUNK_WERROR. MUNK_EXE, VORK_EXE and MUNK_WINDOWS_ZIP name what it makes, for the tests.
option(MUNK_WINDOWS "Build munk.exe for Windows with MinGW-w64" ON)
find_program(MUNK_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++
  DOC "MinGW-w64's g++, which builds munk.exe")
if(NOT MUNK_WINDOWS)
  return()
endif()
if(NOT MUNK_MINGW_CXX)
  message(WARNING "munk.exe is not built: MinGW-w64 is missing "
                  "(install Debian's g++-mingw-w64-x86-64)")
  return()
endif()

include(ExternalProject)
set(windows_dir ${PROJECT_BINARY_DIR}/windows)
set(MUNK_EXE ${windows_dir}/munk.exe)
set(VORK_EXE ${windows_dir}/vork.exe)
set(MUNK_WINDOWS_ZIP ${windows_dir}/munk-${PROJECT_VERSION}-windows-x64.zip)
set(page_dependency)
if(TARGET web)
  set(page_dependency web)
endif()
ExternalProject_Add(munk_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windows_dir}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake
             -DCMAKE_BUILD_TYPE=Release
             -DMUNK_WERROR=${MUNK_WERROR}
             "-DMUNK_WINDOWS_PAGE=${MUNK_PAGE}"
  # The archive's target builds the programs first.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target package
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${MUNK_EXE} ${VORK_EXE} ${MUNK_WINDOWS_ZIP}
  DEPENDS ${page_dependency})
