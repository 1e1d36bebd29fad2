# Compiles through ccache when it is installed (or when CMAKE_CXX_COMPILER_LAUNCHER names it).
# ccache keeps the users of a precompiled header cacheable only when told it may ignore the
# header's defines and __DATE__/__TIME__ (no code here uses them); ccache 4.7 reads that from the
# environment only, hence the env wrapper.
find_program(KOLVRA_CCACHE ccache)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(KOLVRA_CCACHE ${CMAKE_CXX_COMPILER_LAUNCHER})
elseif(CMAKE_CXX_COMPILER_LAUNCHER)
  set(KOLVRA_CCACHE "")
endif()
if(KOLVRA_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${KOLVRA_CCACHE})
endif()
