# Cross build for 64-bit Windows with MinGW-w64 from Debian, with the POSIX
# thread model (g++-mingw-w64-x86-64-posix: std::thread, std::mutex and
# std::condition_variable work there; the win32 model has none of them).
# The compiler is named here, so the system's default (update-alternatives)
# stays as it is.
#
# scripts/mingwQt.sh builds Qt for Windows with it; scripts/windows.sh builds
# the programs with it and names that Qt in ZRN_QT_PREFIX (a CMake variable
# or, for the checks CMake compiles on its own, the environment variable).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No interprocedural register allocation (-fipa-ra, on from -O1): with it
# GCC lets a caller keep values in registers that the callee it compiled
# happens not to touch, although the Windows x64 convention lets the callee
# change them. That holds only while the linker keeps that very copy. An
# inline or template function (std::mt19937's refill, say) is compiled into
# Qt's static libraries and into our objects, each copy with its own
# optimisation, and the linker keeps any one of them: Qt's
# QRandomGenerator::global() then crashed in every program of ours that
# also used std::mt19937, the moment QTemporaryFile asked it for a number.
# Qt and our programs are both built without it.
set(CMAKE_C_FLAGS_INIT "-fno-ipa-ra")
set(CMAKE_CXX_FLAGS_INIT "-fno-ipa-ra")
# The C and C++ runtimes and winpthread linked in, so that a program runs
# alone without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT ZRN_QT_PREFIX AND DEFINED ENV{ZRN_QT_PREFIX})
  set(ZRN_QT_PREFIX "$ENV{ZRN_QT_PREFIX}")
endif()
if(ZRN_QT_PREFIX)
  # Qt for Windows in its own prefix; its moc, rcc and uic are Debian's
  # (qt6-base-dev-tools, the same version), found through QT_HOST_PATH.
  list(APPEND CMAKE_FIND_ROOT_PATH "${ZRN_QT_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${ZRN_QT_PREFIX}")
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZRN_QT_PREFIX)
endif()
