# i386: 32-bit x86. An x86-64 kernel runs it natively, so there is no emulator: CTest runs every
# test, the sandbox's included, as on the machine's own architecture.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HUES_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
