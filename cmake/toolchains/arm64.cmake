# arm64: 64-bit ARM, little-endian
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HUES_TRIPLET aarch64-linux-gnu)
set(HUES_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
