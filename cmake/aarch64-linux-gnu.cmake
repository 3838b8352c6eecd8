# Cross build for arm64 on an amd64 Debian 12 with multiarch (tools/package.sh --arch arm64):
# Debian's cross compilers, the :arm64 libraries in /usr/lib/aarch64-linux-gnu beside the shared
# headers in /usr/include, and Qt's host tools (moc, rcc) from the amd64 Qt, since they run here.
# The arm64 programs the build runs (the tests' listing) and ctest's tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
# The architecture the Debian package is made for (cmake/Package.cmake).
set(XCBM_DEB_ARCHITECTURE arm64)

# pkgconf's arm64 personality reads the arm64 .pc files only. cmake/arm64/ adds the one that
# cannot be installed for arm64 (libpq.pc, see there).
set(PKG_CONFIG_EXECUTABLE /usr/bin/aarch64-linux-gnu-pkg-config)
if(NOT "$ENV{PKG_CONFIG_PATH}" MATCHES "cmake/arm64")
  set(ENV{PKG_CONFIG_PATH} "${CMAKE_CURRENT_LIST_DIR}/arm64:$ENV{PKG_CONFIG_PATH}")
endif()
