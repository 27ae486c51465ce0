# What both Windows toolchains share; the including file sets the target
# triple, the processor, its code-generation flags and the Wine loader's
# bitness.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VELLIC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLIC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLIC_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELLIC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Nothing of the compiler runtime may be needed at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh;${VELLIC_WINE_BITS}")
# The target's code-generation flags, for every target of the build. Set as
# options, not as the cached CMAKE_<LANG>_FLAGS (whose _INIT value only a
# fresh build folder takes), so that a folder configured before keeps no
# code built for another processor.
add_compile_options(${VELLIC_MINGW_TARGET_FLAGS})
