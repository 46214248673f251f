# The typing road over the real generated data: its Google Benchmark, the torvik-typing program
# that any evaluation can drive, the fcitx5 libime reference runner for the development set, and
# a smoke test of torvik-typing (label realdata; skipped until `ninja real-resources` has run).

# The per-key road: append, quick refresh with the neural rerank deferred, full refresh.
add_executable(torvik_bench_typing TypingRoad_bench.cpp)
target_include_directories(torvik_bench_typing PRIVATE ${BENCH_INCLUDE_ROOT})
target_link_libraries(torvik_bench_typing PRIVATE
  torvik::options imecore::inputsession imecore::engine imecore::text macime::services
  tools::lexicon tools::bigram benchmark::benchmark)

# Lines of joined pinyin in; top candidate and whole-line and per-key µs out.
add_executable(torvik-typing typing_main.cpp)
target_include_directories(torvik-typing PRIVATE ${BENCH_INCLUDE_ROOT})
target_link_libraries(torvik-typing PRIVATE
  torvik::options imecore::inputsession imecore::engine imecore::english imecore::text
  macime::services)

# The reference engine, only where libime's development files are installed (libimepinyin-dev,
# which also needs Boost's headers) together with its packaged dictionary and language model.
find_package(LibIMEPinyin QUIET)
find_file(TORVIK_LIBIME_DICT sc.dict PATHS ${LIBIME_INSTALL_PKGDATADIR} /usr/share/libime
  NO_DEFAULT_PATH)
find_file(TORVIK_LIBIME_MODEL zh_CN.lm
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libime /usr/lib/libime NO_DEFAULT_PATH)
if(LibIMEPinyin_FOUND AND TORVIK_LIBIME_DICT AND TORVIK_LIBIME_MODEL)
  add_executable(torvik-libime-runner libime_runner.cpp)
  target_compile_definitions(torvik-libime-runner PRIVATE
    TORVIK_LIBIME_DICT="${TORVIK_LIBIME_DICT}" TORVIK_LIBIME_MODEL="${TORVIK_LIBIME_MODEL}")
  target_include_directories(torvik-libime-runner PRIVATE ${BENCH_INCLUDE_ROOT})
  target_link_libraries(torvik-libime-runner PRIVATE torvik::options LibIME::Pinyin)
else()
  message(STATUS "torvik-libime-runner not built: libimepinyin-dev, libboost-dev, libime-data "
                 "and libime-data-language-model are needed")
endif()

find_package(Python3 3.9 COMPONENTS Interpreter)
if(TORVIK_BUILD_TESTS AND Python3_Interpreter_FOUND)
  # torvik-typing's line format and exit codes on a tiny lexicon; the development set's clause
  # cutting, reading check and scoring.
  add_test(NAME typing_cli
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/typing_cli_test.py)
  set_tests_properties(typing_cli PROPERTIES LABELS unit
    ENVIRONMENT
      "TORVIK_TYPING=$<TARGET_FILE:torvik-typing>;TORVIK_LEXICON_TOOL=$<TARGET_FILE:torvik-lexicon>")
  add_test(NAME typing_devset
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/devset/devset_test.py)
  set_tests_properties(typing_devset PROPERTIES LABELS unit
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")

  # The real data: nihao and zhongguo through torvik-typing.
  add_test(NAME typing_smoke
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/typing_smoke.py
      $<TARGET_FILE:torvik-typing> ${PROJECT_BINARY_DIR}/RealResources)
  set_tests_properties(typing_smoke PROPERTIES LABELS realdata SKIP_RETURN_CODE 77)
  # Whatever the engine carries from one keystroke to the next never changes a keystroke's
  # candidates: letter by letter against a fresh query of each prefix, on development clauses.
  add_test(NAME typing_reuse_smoke
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/typing_reuse_smoke.py
      $<TARGET_FILE:torvik-typing> ${PROJECT_BINARY_DIR}/RealResources
      ${CMAKE_CURRENT_SOURCE_DIR}/devset/devset.tsv)
  set_tests_properties(typing_reuse_smoke PROPERTIES LABELS realdata SKIP_RETURN_CODE 77
    TIMEOUT 1500 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()
