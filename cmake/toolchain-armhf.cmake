# Cross build for 32-bit ARM Linux (armhf) with Debian's g++-arm-linux-gnueabihf
# and the multiarch armhf libraries (libexif-dev:armhf, android-liblog-dev:armhf,
# libgtest-dev:armhf, openjdk-17-jre-headless:armhf); scripts/install-arm32-deps
# installs them. The programs built run under qemu-arm (package qemu-user).
#
#   cmake -S . -B build-arm32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
# The armhf libraries live beside the host's under /usr/lib/arm-linux-gnueabihf,
# so there is no separate sysroot: the architecture directory selects them.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(IMAGELIB_ARM_TRIPLET arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${IMAGELIB_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${IMAGELIB_ARM_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${IMAGELIB_ARM_TRIPLET})

# 64-bit file offsets and inode numbers, as every current 32-bit Linux
# distribution builds: without them stat() and readdir() fail with EOVERFLOW
# on file systems with 64-bit inodes or directory cookies (ext4 under
# qemu-arm, XFS, btrfs).
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

# Programs (javac, jar, pkg-config, nm) are the host's; find_library and
# find_package look in /usr/lib/arm-linux-gnueabihf, not in the host's
# /usr/lib/x86_64-linux-gnu.

# pkg-config reads only the armhf .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${IMAGELIB_ARM_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# No binfmt_misc needed: every ARM program that CMake or CTest starts (test
# discovery, the tests) goes through qemu-arm, with / as the root where the
# armhf loader /lib/ld-linux-armhf.so.3 and the armhf libraries are found.
find_program(IMAGELIB_QEMU_ARM qemu-arm)
if(IMAGELIB_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${IMAGELIB_QEMU_ARM};-L;/" CACHE STRING
      "Runs the ARM programs on the build machine")
endif()

# JNI: jni.h and jni_md.h are the same for every Linux target, so the host
# JDK's headers serve; the JVM library is the armhf JRE's.
set(IMAGELIB_ARM_JAVA_HOME /usr/lib/jvm/java-17-openjdk-armhf)
if(EXISTS ${IMAGELIB_ARM_JAVA_HOME}/lib/server/libjvm.so)
  set(JAVA_JVM_LIBRARY ${IMAGELIB_ARM_JAVA_HOME}/lib/server/libjvm.so CACHE FILEPATH
      "The armhf JVM library")
endif()
# The Java tests run in the 32-bit ARM JVM, under the emulator above. That JVM
# lists directories with the 32-bit readdir(), which ext4 answers with
# EOVERFLOW under qemu-arm (its directory cookies are 64-bit there), so JUnit
# could not delete its temporary folders: they go to a tmpfs instead.
# The JVM starts programs (the outside checkers exiftool and exif) through
# its ARM helper jspawnhelper, which the host cannot execute without the
# emulator; forking execs the host's program directly.
set(IMAGELIB_TEST_JAVA ${IMAGELIB_ARM_JAVA_HOME}/bin/java CACHE FILEPATH
    "The java launcher that runs the Java tests")
set(_imagelib_arm_java_options "-Djdk.lang.Process.launchMechanism=FORK")
if(IS_DIRECTORY /dev/shm)
  list(APPEND _imagelib_arm_java_options "-Djava.io.tmpdir=/dev/shm")
endif()
set(IMAGELIB_TEST_JAVA_OPTIONS "${_imagelib_arm_java_options}" CACHE STRING
    "Extra options of the JVM that runs the Java tests")
