# The part every Debian cross build shares: the cross compilers of the package
# g++-<triplet>, the target's libraries from /usr/<triplet>, and the target's programs run under
# qemu-user. The including file sets CMAKE_SYSTEM_PROCESSOR, NAMELST_TRIPLET, NAMELST_QEMU and
# NAMELST_LOADER (the target's dynamic loader, in /usr/<triplet>/lib).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${NAMELST_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${NAMELST_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${NAMELST_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and the tests' discovery run the target's executables through this: qemu runs the
# target's loader, which loads the program and its libraries from /usr/<triplet>/lib. Not
# `qemu -L /usr/<triplet>`: that makes qemu look up every absolute name there first, "/"
# itself among them, so that a program no longer sees the machine's own /tmp or /dev.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${NAMELST_QEMU} /usr/${NAMELST_TRIPLET}/lib/${NAMELST_LOADER}
    --library-path /usr/${NAMELST_TRIPLET}/lib)
