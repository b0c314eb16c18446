# riscv64: 64-bit RISC-V
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(HUES_TRIPLET riscv64-linux-gnu)
set(HUES_QEMU qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
