# ppc64el: 64-bit POWER, little-endian
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(HUES_TRIPLET powerpc64le-linux-gnu)
set(HUES_QEMU qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
