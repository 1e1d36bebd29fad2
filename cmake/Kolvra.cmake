# kolvra_layer(<target> [QT] DEPS <libs...>)
# One static library per source folder, made of every .cpp/.h in the folder that calls it.
# A folder that holds no sources yet becomes an interface library with the same dependencies,
# so the layers above it link either way.
# kolvra_autogen_follows_sources(<target> <sources...>)
# The moc step of a target runs again only when one of the files it scanned last time changes,
# so a header added to a globbed folder would go without its moc code. When the list of the
# target's files changes, the moc step's time stamp is removed so that the step runs again.
function(kolvra_autogen_follows_sources target)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${ARGN}")
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

function(kolvra_layer target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    kolvra_autogen_follows_sources(${target} ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kolvra_tests(<folder> LIBS <libs...> [GUI])
# Every tests/<folder>/*_test.cpp becomes its own GoogleTest executable, so one unfinished
# test file never keeps the others from building. GUI tests get a QApplication (offscreen).
function(kolvra_tests folder)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(ARG_GUI)
    set(main kolvra_testmain_gui)
  else()
    set(main kolvra_testmain_core)
  endif()
  foreach(source ${test_sources})
    get_filename_component(stem ${source} NAME_WE)
    set(target ${folder}_${stem})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} kolvra_testsupport ${main} GTest::gmock)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${folder}."
      PROPERTIES LABELS ${folder} TIMEOUT 300)
  endforeach()
endfunction()
