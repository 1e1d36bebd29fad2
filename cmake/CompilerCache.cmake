# Compiles through ccache when it is installed (or when CMAKE_CXX_COMPILER_LAUNCHER names it).
# ccache keeps the users of a precompiled header cacheable only when told it may ignore the
# header's defines and __DATE__/__TIME__ (no code here uses them); ccache 4.7 reads that from the
# environment only, hence the env wrapper. Paths inside the source tree are hashed relative to it,
# and the build directory is left out of the hash, so a second clone or work tree (a fresh CI
# clone, a branch checked out beside main) finds what the first one compiled.
find_program(KOLVRA_CCACHE ccache)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(KOLVRA_CCACHE ${CMAKE_CXX_COMPILER_LAUNCHER})
elseif(CMAKE_CXX_COMPILER_LAUNCHER)
  set(KOLVRA_CCACHE "")
endif()
if(KOLVRA_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true ${KOLVRA_CCACHE})
endif()
