# mipsel: 32-bit MIPS, little-endian, o32 ABI
set(CMAKE_SYSTEM_PROCESSOR mips)
set(HUES_TRIPLET mipsel-linux-gnu)
set(HUES_QEMU qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
