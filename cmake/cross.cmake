# A static cross build for HUES_ARCH, a row of cmake/architectures.txt (the cross preset takes it
# from the environment): Debian's g++-TRIPLET cross compiler, its C library under /usr/TRIPLET,
# and the architecture's qemu-user as the emulator CTest runs the target's programs through,
# none where this kernel runs them itself.
#   HUES_ARCH=arm64 cmake --preset cross
if(NOT HUES_ARCH)
  message(FATAL_ERROR "hues: HUES_ARCH names no architecture: set it to the one to build for, a "
          "row of cmake/architectures.txt (HUES_ARCH=arm64 cmake --preset cross)")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)
hues_architecture(${HUES_ARCH})
# try_compile reads this file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HUES_ARCH)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${HUES_ARCH_PROCESSOR})
set(CMAKE_C_COMPILER ${HUES_ARCH_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HUES_ARCH_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${HUES_ARCH_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static: the programs then run under qemu-user and in a bare initramfs with no C library of the
# target installed anywhere.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
if(NOT HUES_ARCH_QEMU_USER STREQUAL "-")
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${HUES_ARCH_QEMU_USER})
endif()
