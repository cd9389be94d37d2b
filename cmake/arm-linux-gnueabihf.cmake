# Cross-builds the tree for the box: 32-bit ARM Linux, with Debian's
# arm-linux-gnueabihf compilers (package g++-arm-linux-gnueabihf).
#
# The daemons alone:
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DQUIL_TOOLS=OFF -DQUIL_TESTS=OFF
# Everything, tests included (scripts/test-arm.sh): the PC-side tools and the
# tests also need the armhf builds of OpenSSL and GoogleTest, and the player
# those of libsndfile and ALSA, from Debian's multiarch packages
# (libssl-dev:armhf, libgtest-dev:armhf, libsndfile1-dev:armhf,
# libasound2-dev:armhf), and qemu-user to run the tests on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The cross C library lives under /usr/arm-linux-gnueabihf; multiarch
# libraries (OpenSSL, GoogleTest) under /usr/lib/arm-linux-gnueabihf, which
# CMake searches below the root "/" through CMAKE_LIBRARY_ARCHITECTURE.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not hand out this machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Built programs run on this machine under qemu-user: ctest and GoogleTest's
# test discovery start them through this emulator. With Debian's armhf C and
# C++ libraries installed (multiarch: libc6:armhf, libstdc++6:armhf, as the
# tests need for OpenSSL and GoogleTest) they run against those, as on an
# armhf system. Otherwise -L points them at the cross compiler's own copies;
# the two must not be mixed, since a dynamic loader only works with the C
# library of its own build.
find_program(QUIL_QEMU_ARM qemu-arm)
if(QUIL_QEMU_ARM)
  if(EXISTS /lib/arm-linux-gnueabihf/ld-linux-armhf.so.3)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUIL_QEMU_ARM})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUIL_QEMU_ARM} -L /usr/arm-linux-gnueabihf)
  endif()
endif()
