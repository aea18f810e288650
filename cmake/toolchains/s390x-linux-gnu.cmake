# IBM Z (Debian's s390x): big-endian, plain char unsigned.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(NAMELST_TRIPLET s390x-linux-gnu)
set(NAMELST_QEMU qemu-s390x)
set(NAMELST_LOADER ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
