# 64-bit Arm (Debian's arm64): little-endian, plain char unsigned.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(NAMELST_TRIPLET aarch64-linux-gnu)
set(NAMELST_QEMU qemu-aarch64)
set(NAMELST_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
