# Shared compile settings and small helpers for declaring modules and their tests.

add_library(torvik_options INTERFACE)
add_library(torvik::options ALIAS torvik_options)
target_compile_options(torvik_options INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12 reports std::optional members as "maybe uninitialized" after inlining at -O2, where
# they are not; with -Werror that false alarm would fail optimised builds only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(torvik_options INTERFACE -Wno-maybe-uninitialized)
endif()
if(TORVIK_WERROR)
  target_compile_options(torvik_options INTERFACE -Werror)
endif()
if(TORVIK_SANITIZE)
  # Debug sections compressed: the sanitizer build is the largest tree CI keeps on disk, and a
  # full disk once failed a run; reports still carry file and line.
  target_compile_options(torvik_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -gz)
  target_link_options(torvik_options INTERFACE -fsanitize=address,undefined -gz)
else()
  # The linked programs' debug sections compressed (the objects' stay as they are, so compiler
  # caches keyed by the compile flags still hit): the test programs are most of a build tree.
  target_link_options(torvik_options INTERFACE -gz)
endif()

# torvik_include_root(VAR FOLDER): sets VAR to a folder in the build tree that holds only the
# repository's top-level FOLDER (linked), the root of includes written "FOLDER/<...>". Programs and
# tools export it instead of the repository root, so that what a target reaches is what it
# links, never any folder of the repository.
function(torvik_include_root var folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# torvik_module(NAME alias SOURCES ... [DEPS ...] [PUBLIC_DEPS ...] INCLUDE_ROOT dir)
# One static library per module; INCLUDE_ROOT is the folder that includes are written from.
function(torvik_module name)
  cmake_parse_arguments(ARG "" "ALIAS;INCLUDE_ROOT" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(${ARG_ALIAS} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${name} PRIVATE torvik::options ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
  # One line of the module manifest that the layering test reads (torvik_write_module_manifest).
  list(JOIN ARG_SOURCES "," sources)
  list(JOIN ARG_DEPS "," deps)
  list(JOIN ARG_PUBLIC_DEPS "," public_deps)
  set_property(GLOBAL APPEND PROPERTY TORVIK_MODULES
    "${name}\t${ARG_ALIAS}\t${CMAKE_CURRENT_SOURCE_DIR}\t${ARG_INCLUDE_ROOT}\t${sources}\t${deps}\t${public_deps}")
endfunction()

# torvik_write_module_manifest(): writes every module declared so far to modules.tsv in the build
# folder (name, alias, folder, include root, sources, private and public dependencies), and adds
# the test that checks each module's includes against it.
function(torvik_write_module_manifest)
  get_property(modules GLOBAL PROPERTY TORVIK_MODULES)
  list(JOIN modules "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/modules.tsv CONTENT "${text}\n" @ONLY)
  if(TORVIK_BUILD_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME layering
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_layering.py
              --manifest ${CMAKE_BINARY_DIR}/modules.tsv --source-root ${PROJECT_SOURCE_DIR})
    set_tests_properties(layering PROPERTIES LABELS unit)
    add_test(NAME layering_checker
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_layering_test.py)
    set_tests_properties(layering_checker PROPERTIES LABELS unit)
  endif()
endfunction()

# torvik_test(NAME SOURCES ... DEPS ... [LABELS ...])
# One gtest executable per module, discovered into ctest.
function(torvik_test name)
  if(NOT TORVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE torvik::options ${ARG_DEPS} GTest::gtest GTest::gmock
                        GTest::gtest_main)
  # Views and windows are tested headless.
  set(environment)
  if("ui" IN_LIST ARG_LABELS)
    set(environment ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  # Each case is bounded, so one that hangs (or a process it left holding the output open) costs
  # minutes rather than ctest's default of 25.
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" ${environment} TIMEOUT 300
                       DISCOVERY_TIMEOUT 60)
endfunction()
