# Cross build for 32-bit ARM (armhf) with Debian's cross compiler and multiarch libraries; the
# programs run under qemu-arm (user mode), which ctest and the tests' discovery use. Set
# ARMHF_EXTRA_ROOT to a folder holding unpacked armhf packages (usr/include, usr/lib/...).
# ARMHF_OFF_T_BITS: 64 (the default) builds with 64-bit file offsets, the ABI of Debian's armhf
# libraries; 32 keeps the C library's default, the device's, for code that passes no off_t or
# struct stat to those libraries. ARMHF_TIME_BITS: 32 (the default), as in those libraries; 64
# (with 64-bit offsets only) for code that passes no time_t to them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMHF_EXTRA_ROOT ARMHF_OFF_T_BITS ARMHF_TIME_BITS)

if(NOT DEFINED ARMHF_OFF_T_BITS)
  set(ARMHF_OFF_T_BITS 64)
endif()
if(NOT DEFINED ARMHF_TIME_BITS)
  set(ARMHF_TIME_BITS 32)
endif()
set(abi_flags "")
if(ARMHF_OFF_T_BITS EQUAL 64)
  string(APPEND abi_flags " -D_FILE_OFFSET_BITS=64")
elseif(NOT ARMHF_OFF_T_BITS EQUAL 32)
  message(FATAL_ERROR "ARMHF_OFF_T_BITS is 32 or 64, not ${ARMHF_OFF_T_BITS}")
endif()
if(ARMHF_TIME_BITS EQUAL 64 AND ARMHF_OFF_T_BITS EQUAL 64)
  string(APPEND abi_flags " -D_TIME_BITS=64")
elseif(NOT ARMHF_TIME_BITS EQUAL 32)
  message(FATAL_ERROR "ARMHF_TIME_BITS is 32, or 64 with ARMHF_OFF_T_BITS 64, not ${ARMHF_TIME_BITS}")
endif()
set(CMAKE_C_FLAGS_INIT "${abi_flags}")
# -Wno-psabi: GCC's notes that it passes some arguments differently since 7.1 matter only beside
# code built by an older GCC.
set(CMAKE_CXX_FLAGS_INIT "${abi_flags} -Wno-psabi")

set(CMAKE_FIND_ROOT_PATH ${ARMHF_EXTRA_ROOT} /)
# The host's programs (protoc) serve the build; libraries and headers are the armhf ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(pkg_config_dirs /usr/lib/arm-linux-gnueabihf/pkgconfig /usr/share/pkgconfig)
if(ARMHF_EXTRA_ROOT)
  list(PREPEND pkg_config_dirs ${ARMHF_EXTRA_ROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig)
endif()
list(JOIN pkg_config_dirs ":" pkg_config_libdir)
set(ENV{PKG_CONFIG_LIBDIR} ${pkg_config_libdir})
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
