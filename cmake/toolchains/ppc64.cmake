# ppc64: 64-bit POWER, big-endian. Not one of the filter's architectures: hues is built there
# without its sandbox, which scripts/check-architectures.sh shows.
set(CMAKE_SYSTEM_PROCESSOR ppc64)
set(HUES_TRIPLET powerpc64-linux-gnu)
set(HUES_QEMU qemu-ppc64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
