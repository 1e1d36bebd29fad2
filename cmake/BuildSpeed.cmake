# What the build costs, measured on the 2-core machine: most of a compile is parsing the Qt,
# GoogleTest and CLI11 headers (a window file spends 3.4 s of 5.5 s there), and most of the rest
# is optimising and describing test code that nobody steps through. Hence:
#
# Unity builds (kolvra_unity_build): a library's files are compiled a few at a time in one
# translation unit, so those headers are parsed once per batch instead of once per file. A batch
# stays small so that changing one file recompiles only a handful. Test files are left whole:
# each is a small world of its own fixtures and helpers, and they gain more from the precompiled
# headers of the test programs.
option(KOLVRA_UNITY_BUILD "Compile each library in batches of files" ON)
set(KOLVRA_UNITY_BATCH_SIZE 6 CACHE STRING "Files per unity batch")
function(kolvra_unity_build target)
  if(KOLVRA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KOLVRA_UNITY_BATCH_SIZE})
  endif()
endfunction()

# A faster linker for the many programs (mold, else lld), when the compiler can use it.
set(KOLVRA_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold or lld when installed)")
if(NOT KOLVRA_LINKER)
  foreach(candidate mold lld)
    find_program(KOLVRA_LINKER_PROGRAM NAMES ${candidate} ld.${candidate} NO_CACHE)
    if(KOLVRA_LINKER_PROGRAM)
      set(KOLVRA_LINKER ${candidate})
      break()
    endif()
  endforeach()
endif()
if(KOLVRA_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${KOLVRA_LINKER} KOLVRA_LINKER_WORKS)
  if(KOLVRA_LINKER_WORKS)
    add_link_options(-fuse-ld=${KOLVRA_LINKER})
  endif()
endif()

# kolvra_light_test_code(): for the folder that calls it, line tables only and light optimisation.
# Test code is run, not stepped through; line tables still give every failure and every sanitizer
# report its file and line. The program's own code keeps the build type's flags.
macro(kolvra_light_test_code)
  add_compile_options(-O1 -g1)
endmacro()
