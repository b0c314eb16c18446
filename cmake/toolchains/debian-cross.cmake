# Shared by the per-architecture toolchain files: Debian's g++-TRIPLET cross compiler, its C
# library under /usr/TRIPLET, a static link, and qemu-user as the emulator CTest runs the target's
# programs through. Each file sets CMAKE_SYSTEM_PROCESSOR, HUES_TRIPLET and, unless this kernel
# runs the target's programs itself, HUES_QEMU first.
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${HUES_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HUES_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${HUES_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static: the programs then run under qemu-user and in a bare initramfs with no C library of the
# target installed anywhere.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
if(HUES_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${HUES_QEMU})
endif()
