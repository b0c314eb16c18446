# s390x: 64-bit IBM Z, big-endian
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(HUES_TRIPLET s390x-linux-gnu)
set(HUES_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
