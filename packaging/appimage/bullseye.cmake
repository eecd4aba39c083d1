# The AppImage's release build: clang with a Debian 11 root as its sysroot, so every program links
# against that system's C library (glibc 2.31) and its GCC 10 C++ runtime, which is linked in
# statically. scripts/release-build.sh makes the root and passes it as TARVO_SYSROOT.
# The root reaches the compiler checks' own projects (which read this file again in the same
# process) through the environment.
if(NOT TARVO_SYSROOT)
  set(TARVO_SYSROOT "$ENV{TARVO_SYSROOT}")
endif()
set(ENV{TARVO_SYSROOT} "${TARVO_SYSROOT}")
if(NOT TARVO_SYSROOT OR NOT IS_DIRECTORY "${TARVO_SYSROOT}/usr/lib/gcc/x86_64-linux-gnu")
  message(FATAL_ERROR "TARVO_SYSROOT (${TARVO_SYSROOT}) is not a Debian 11 root; make it with scripts/release-build.sh")
endif()
set(TARVO_SYSROOT "${TARVO_SYSROOT}" CACHE PATH "The Debian 11 root the release build compiles against")
set(TARVO_GLIBC_BASELINE 2.31 CACHE STRING "The newest C library version the built programs may need")

set(CMAKE_SYSROOT "${TARVO_SYSROOT}")
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
# What the C++ sources use from newer headers than Debian 11's, for every file (C++ compilers define
# _GNU_SOURCE before it; the C sources need nothing newer).
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/bullseye_compat.h")

# Headers, libraries and packages come from the root only; programs (python3, mksquashfs, the
# root's own wayland-scanner, which matches its headers) from the root first, then the machine.
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# This machine's pkg-config, which puts the root in front of the paths it reports (the root's own
# would hand out this machine's /usr/include).
find_program(PKG_CONFIG_EXECUTABLE NAMES pkgconf pkg-config NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TARVO_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${TARVO_SYSROOT}/usr/lib/x86_64-linux-gnu/pkgconfig:${TARVO_SYSROOT}/usr/lib/pkgconfig:${TARVO_SYSROOT}/usr/share/pkgconfig:${TARVO_SYSROOT}/opt/sdl3/lib/pkgconfig")
