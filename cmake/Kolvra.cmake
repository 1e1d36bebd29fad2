# kolvra_include_view(<target> PUBLIC|INTERFACE <headers...>)
# A library's headers reach other code only through its include view: a folder of the build tree
# with a link to each of its headers under the name the code includes it by ("app/Log.h" for
# src/app/Log.h, "sim/card/VirtualCard.h" for sim/card/VirtualCard.h). A library sees its own
# view and, by linking, the views of the libraries beneath it; no library of the program has the
# source tree as an include path. So an include that reaches up a layer, or into a library that
# is not linked (src/ into sim/), fails to compile with "No such file or directory"; tests/layers
# proves it for each layer. A header removed from the library leaves its view at the next
# configure run.
function(kolvra_include_view target scope)
  set(view ${CMAKE_BINARY_DIR}/include-views/${target})
  file(MAKE_DIRECTORY ${view})
  set(links "")
  foreach(header ${ARGN})
    get_filename_component(header ${header} ABSOLUTE)
    string(FIND "${header}" "${CMAKE_SOURCE_DIR}/src/" in_src)
    if(in_src EQUAL 0)
      file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/src ${header})
    else()
      file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${header})
    endif()
    get_filename_component(folder ${view}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${header} ${view}/${name} SYMBOLIC)
    list(APPEND links ${view}/${name})
  endforeach()
  file(GLOB_RECURSE present LIST_DIRECTORIES false ${view}/*)
  foreach(link ${present})
    if(NOT link IN_LIST links)
      file(REMOVE ${link})
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${view})
endfunction()

# kolvra_layer(<target> DEPS <libs...>)
# One static library per source folder, made of every .cpp/.h in the folder that calls it; its
# headers form its include view (kolvra_include_view).
# A folder that holds no sources yet becomes an interface library with the same dependencies,
# so the layers above it link either way. A layer that names a Qt6:: library among its DEPS gets
# moc, one that names Qt6::Widgets also uic (see kolvra_qt_tools).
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
    kolvra_unity_build(${target})
    if("${ARG_DEPS}" MATCHES "Qt6::Widgets")
      kolvra_qt_tools(${target} UIC)
    elseif("${ARG_DEPS}" MATCHES "Qt6::")
      kolvra_qt_tools(${target})
    endif()
    kolvra_autogen_follows_sources(${target} ${sources} ${headers})
    kolvra_include_view(${target} PUBLIC ${headers})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    kolvra_include_view(${target} INTERFACE ${headers})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kolvra_qt_tools(<target> [UIC])
# Qt's code generators run only for the targets that need them: moc for every target that links
# Qt (a class with Q_OBJECT in it), uic only for widget layers that include ui_*.h forms.
function(kolvra_qt_tools target)
  cmake_parse_arguments(ARG "UIC" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(ARG_UIC)
    set_target_properties(${target} PROPERTIES AUTOUIC ON)
  endif()
endfunction()

# kolvra_tests(<folder> LIBS <libs...> [GUI])
# Every tests/<folder>/*_test.cpp goes into one GoogleTest executable, <folder>_tests, so a
# build links one program per folder rather than one per file; a new test file needs no edit.
# Each test still runs as its own process, named "<folder>.<Suite>.<Test>" and labelled
# <folder> (ctest -R / -L). GUI tests get a QApplication (offscreen) and moc for QObject
# helpers. The common headers come precompiled (tests/CMakeLists.txt).
function(kolvra_tests folder)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT test_sources)
    return()
  endif()
  set(target ${folder}_tests)
  add_executable(${target} ${test_sources})
  if(ARG_GUI)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} kolvra_testsupport kolvra_testmain_gui GTest::gmock)
    kolvra_qt_tools(${target})
    kolvra_autogen_follows_sources(${target} ${test_sources})
  else()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} kolvra_testsupport kolvra_testmain_core GTest::gmock)
  endif()
  if(ARG_GUI)
    set(pch_owner kolvra_testmain_gui)
  else()
    set(pch_owner kolvra_testsupport)
  endif()
  get_target_property(owner_pch ${pch_owner} PRECOMPILE_HEADERS)
  if(owner_pch)
    target_precompile_headers(${target} REUSE_FROM ${pch_owner})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${folder}."
    PROPERTIES LABELS ${folder} TIMEOUT 300)
endfunction()
