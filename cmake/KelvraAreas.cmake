# Helpers that keep each area's build description in its own folder.

# Adds every folder under ROOT that holds a CMakeLists.txt, shallowest first. In a git checkout
# only areas git tracks take part, so a scratch folder never joins the build by accident; list
# extra folders (relative to the source root) in KELVRA_EXTRA_AREAS to build them anyway.
set(KELVRA_EXTRA_AREAS "" CACHE STRING "Untracked area folders to build anyway (relative paths, ;-separated)")
function(kelvra_discover_areas root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS LIST_DIRECTORIES false "${root}/*/CMakeLists.txt")
  list(SORT lists)
  find_package(Git QUIET)
  set(tracked_known FALSE)
  if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" ls-files -- "*CMakeLists.txt"
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE tracked
                    RESULT_VARIABLE git_rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path index
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE git_index
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(git_rc EQUAL 0)
      set(tracked_known TRUE)
      string(REPLACE "\n" ";" tracked "${tracked}")
      if(git_index AND EXISTS "${git_index}")
        # Adding an area to git re-runs the configuration.
        set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_index}")
      endif()
    endif()
  endif()
  foreach(f IN LISTS lists)
    get_filename_component(dir "${f}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    if(tracked_known AND NOT "${rel}/CMakeLists.txt" IN_LIST tracked AND NOT rel IN_LIST KELVRA_EXTRA_AREAS)
      message(STATUS "Skipping untracked area ${rel} (git add it, or list it in KELVRA_EXTRA_AREAS)")
      continue()
    endif()
    add_subdirectory("${dir}" "${CMAKE_BINARY_DIR}/${rel}")
  endforeach()
endfunction()

# Sources of the current folder and its subfolders, leaving out subfolders that are
# areas of their own.
function(kelvra_area_sources out_var)
  set(patterns ${ARGN})
  if(NOT patterns)
    set(patterns "*.cpp" "*.h")
  endif()
  set(globs)
  foreach(p IN LISTS patterns)
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${p}")
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS LIST_DIRECTORIES false "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(n IN LISTS nested)
    get_filename_component(ndir "${n}" DIRECTORY)
    list(FILTER files EXCLUDE REGEX "^${ndir}/")
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Moc for a Qt area. The Ninja rule of the area's moc step depends only on the files that step
# scanned the last time it ran, so a header with a new Q_OBJECT class arriving by a pull never went
# through moc and the link failed on the class's vtable. When the area's files differ from those of
# the last configuration (the globs configure again on any added or removed file), the step's
# stamp goes, and the next build runs it.
function(kelvra_enable_automoc name)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen_sources.txt")
  string(JOIN "\n" now ${ARGN})
  set(before "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" before)
  endif()
  if(NOT before STREQUAL now)
    file(WRITE "${list_file}" "${now}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
  endif()
endfunction()

# Libraries marked UNITY compile their files in batches too (KELVRA_UNITY_BATCH files to a
# translation unit): most of a library file's compile time goes to parsing the headers it shares
# with its neighbours. The files of such a library share one anonymous namespace per batch, and
# which files share a batch shifts as files come and go, so file-local helpers need names of their
# own across the library. A file that cannot join is named in UNITY_SKIP and compiles on its own.
option(KELVRA_UNITY_LIBS "Compile libraries marked UNITY in batches" ON)
set(KELVRA_UNITY_BATCH 8 CACHE STRING "Source files per translation unit in a batched library or test program")

# kelvra_add_library(NAME [LAYER domain|data|presentation] [DEPS targets...] [QT] [PCH_JSON]
#                    [UNITY [UNITY_SKIP files...]])
# A static library of the current folder's sources. Libraries of the data and
# presentation layers are gathered under the umbrella targets kelvra_data and
# kelvra_presentation. A Qt library of many files gets a precompiled header of the Qt it
# links (cmake/KelvraPch.cmake); PCH_JSON precompiles the JSON library, for libraries most of
# whose files code JSON.
function(kelvra_add_library name)
  cmake_parse_arguments(A "QT;PCH_JSON;UNITY" "LAYER" "DEPS;UNITY_SKIP" ${ARGN})
  kelvra_area_sources(srcs)
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # Headers only (so far): an interface library keeps the target usable.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    if(A_LAYER)
      set_property(GLOBAL APPEND PROPERTY KELVRA_LAYER_${A_LAYER} ${name})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  list(LENGTH cpps cpp_count)
  if(A_UNITY AND KELVRA_UNITY_LIBS AND cpp_count GREATER 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${KELVRA_UNITY_BATCH})
    foreach(f IN LISTS A_UNITY_SKIP)
      set_source_files_properties(${f} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(A_QT)
    kelvra_enable_automoc(${name} ${srcs})
    if(cpp_count GREATER_EQUAL KELVRA_PCH_MIN_FILES)
      set_property(GLOBAL APPEND PROPERTY KELVRA_PCH_QT_TARGETS ${name})
    endif()
  endif()
  if(A_PCH_JSON)
    target_precompile_headers(${name} PRIVATE ${KELVRA_PCH_JSON})
  endif()
  if(A_LAYER)
    set_property(GLOBAL APPEND PROPERTY KELVRA_LAYER_${A_LAYER} ${name})
  endif()
endfunction()

# Test programs marked UNITY compile their files in batches, a few source files to one
# translation unit: a test file spends most of its compile time parsing the Qt, GoogleTest and
# fixture headers, which a batch parses once. Files of one such program share one anonymous
# namespace per batch, so their file-local helpers need names of their own.
option(KELVRA_UNITY_TESTS "Compile test programs marked UNITY in batches" ON)

# kelvra_add_test(NAME [LIBS targets...] [QT] [UNITY] [KEYRING] [TIMEOUT seconds])
# One GoogleTest program of the current folder's sources; each test case is its own
# CTest test, run in its own process, and the program also runs whole as the test NAME.whole:
# every test gets a private XDG home and environment either way (see tests/support). The one
# keyring of a run (scripts/run-tests) is not private: the tests of a KEYRING program (their
# sessions and keys are in it) run one at a time, never beside another such test or themselves
# in the program run whole.
function(kelvra_add_test name)
  cmake_parse_arguments(A "QT;UNITY;KEYRING" "TIMEOUT" "LIBS" ${ARGN})
  kelvra_area_sources(srcs)
  add_executable(${name} ${srcs})
  # Test code is compiled without optimisation: it is gtest macros and fixtures whose
  # optimisation costs about half of the suite's build time and buys nothing measurable.
  target_compile_options(${name} PRIVATE -O0)
  if(A_UNITY AND KELVRA_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${KELVRA_UNITY_BATCH})
    # A fixture in a file's anonymous namespace, used by a TEST_F in the same batch, is not a
    # fault here: every batch is its own program-internal unit.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # The test framework's (and Qt's) headers are precompiled once, in the support library.
  if(A_QT)
    kelvra_enable_automoc(${name} ${srcs})
    target_link_libraries(${name} PRIVATE kelvra_test_support_qt)
    set_property(GLOBAL APPEND PROPERTY KELVRA_PCH_TESTS "${name}:kelvra_test_support_qt")
  else()
    target_link_libraries(${name} PRIVATE kelvra_test_support)
    set_property(GLOBAL APPEND PROPERTY KELVRA_PCH_TESTS "${name}:kelvra_test_support")
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 60)
  endif()
  set(whole_timeout 600)
  # The sanitizers slow a test several times over (the tests' own waits scale the same way, see
  # tests/support/slow_build.h): so do its time limits.
  if(KELVRA_SANITIZE)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 5")
    math(EXPR whole_timeout "${whole_timeout} * 5")
  endif()
  # The Qt test main picks the offscreen platform itself, and the source folder (golden files,
  # fixtures) is compiled in: no environment to pass through CTest.
  target_compile_definitions(${name} PRIVATE KELVRA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(lock)
  if(A_KEYRING)
    set(lock RESOURCE_LOCK keyring)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT ${A_TIMEOUT} ${lock})
  add_test(NAME ${name}.whole COMMAND ${name})
  set_tests_properties(${name}.whole PROPERTIES TIMEOUT ${whole_timeout} ${lock})
endfunction()

# kelvra_add_bench(NAME [LIBS targets...])
# Built only through the target `benchmarks` (`make bench`), never by a plain build.
function(kelvra_add_bench name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  kelvra_area_sources(srcs "*.cpp")
  add_executable(${name} EXCLUDE_FROM_ALL ${srcs})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY KELVRA_BENCHES ${name})
endfunction()

# kelvra_add_fuzz(NAME [LIBS targets...])
# One fuzz target (a LLVMFuzzerTestOneInput) of the current folder's sources. With
# KELVRA_LIBFUZZER it is a libFuzzer program; otherwise it is linked with the replay driver, and
# with the test suite it runs as the test NAME.brief: its seeds in corpus/ and 3,000 mutations.
function(kelvra_add_fuzz name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  kelvra_area_sources(srcs "*.cpp")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(KELVRA_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE kelvra_fuzz_driver)
  endif()
  if(KELVRA_BUILD_TESTS)
    add_test(NAME ${name}.brief COMMAND ${name} -runs=3000 ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    set_tests_properties(${name}.brief PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# kelvra_runtime_module(TARGET FILE)
# A shared object the application opens at run time from its own folder only (FILE without its
# ".so", as kelvra-pdf): built beside the executable in the build tree, installed beside it, and
# with every symbol resolved when it is linked.
function(kelvra_runtime_module target file)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src/app)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  include(GNUInstallDirs)
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# kelvra_beside_module(NAME MODULE)
# A program of the build tree (a test, a benchmark) that reaches the run-time module MODULE (as
# kelvra_pdf, kelvra_audio, kelvra_keyring) opens it as the application does, from beside its own
# executable: the build puts a link to the module there.
function(kelvra_beside_module name module)
  add_dependencies(${name} ${module})
  get_target_property(output ${module} OUTPUT_NAME)
  file(CREATE_LINK "${CMAKE_BINARY_DIR}/src/app/${output}.so" "${CMAKE_CURRENT_BINARY_DIR}/${output}.so" SYMBOLIC)
endfunction()
