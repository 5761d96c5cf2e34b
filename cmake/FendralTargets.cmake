# Helpers that keep every folder's CMakeLists short: a library is the sources of its folder,
# a test program is the *Tests.cpp files of its folder.

# fendral_library(<target> [PUBLIC deps...] [PRIVATE deps...])
# Builds the .cpp files under the current folder; with none yet, an interface library.
# Its include root holds only this folder, so the build enforces the layering: a library reaches the
# headers of the libraries it links and nothing above them.
function(fendral_library target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  fendral_include_root(${target} root)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# fendral_include_root(<target> <variable>)
# Makes <build>/include-roots/<target>/<folder>, a link to the current source folder, and sets
# <variable> to that root, so "<folder>/Header.hpp" includes resolve for this folder alone.
function(fendral_include_root target variable)
  file(RELATIVE_PATH folder ${FENDRAL_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  set(${variable} ${root} PARENT_SCOPE)
endfunction()

# fendral_test(<target> LIBRARIES libs... [DEPENDS targets...] [THREADED] [REAL_MODELS])
# One GoogleTest program from the *.cpp files of the current folder; DEPENDS names programs the tests
# start. THREADED tests also run under ThreadSanitizer; in that build, programs without it are left out.
# REAL_MODELS tests read real Whisper checkpoints that the RealModels fixture fetches and converts into
# <build>/real-models/<name> (see tests/RealModelFolder.hpp).
function(fendral_test target)
  cmake_parse_arguments(ARG "THREADED;REAL_MODELS" "" "LIBRARIES;LABELS;DEPENDS" ${ARGN})
  if(FENDRAL_SANITIZE STREQUAL "thread" AND NOT ARG_THREADED)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()  # a test folder still being written
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${FENDRAL_SOURCE_ROOT}/tests)
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  target_compile_definitions(${target} PRIVATE
    FENDRAL_FIXTURES="${FENDRAL_FIXTURES}"
    FENDRAL_SOURCE_ROOT="${FENDRAL_SOURCE_ROOT}"
    FENDRAL_BINARY_ROOT="${CMAKE_BINARY_DIR}"
    FENDRAL_REAL_MODELS="${CMAKE_BINARY_DIR}/real-models")
  set(labels ${ARG_LABELS})
  if(ARG_THREADED)
    list(APPEND labels threaded)
  endif()
  if(ARG_REAL_MODELS)
    list(APPEND labels realmodel)
  endif()
  set(properties LABELS "${labels}")
  if(ARG_REAL_MODELS)
    list(APPEND properties FIXTURES_REQUIRED RealModels)
  endif()
  if(FENDRAL_TEST_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${FENDRAL_TEST_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(fendral_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
