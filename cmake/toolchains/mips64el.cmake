# mips64el: 64-bit MIPS, little-endian, n64 ABI
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(HUES_TRIPLET mips64el-linux-gnuabi64)
set(HUES_QEMU qemu-mips64el-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
