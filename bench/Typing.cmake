# The typing road over the real generated data: its Google Benchmark, the torvik-typing program
# that any evaluation can drive, the reference runners for the development set (fcitx5's libime,
# sunpinyin), and a smoke test of torvik-typing (label realdata; skipped until `ninja
# real-resources` has run).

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
# Timed with the input method's own allocator, so that the figures are the user's.
torvik_use_engine_allocator(torvik_bench_typing torvik-typing)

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

# The second reference engine, where sunpinyin's development files (libsunpinyin-dev) and its
# packaged model and dictionary (sunpinyin-data) are installed.
find_path(SUNPINYIN_INCLUDE_DIR lexicon/pytrie.h PATH_SUFFIXES sunpinyin-2.0)
find_library(SUNPINYIN_LIBRARY sunpinyin)
find_path(TORVIK_SUNPINYIN_DATA NAMES lm_sc.t3g
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/sunpinyin/data /usr/lib/sunpinyin/data
        /usr/share/sunpinyin NO_DEFAULT_PATH)
if(SUNPINYIN_INCLUDE_DIR AND SUNPINYIN_LIBRARY AND TORVIK_SUNPINYIN_DATA
   AND EXISTS "${TORVIK_SUNPINYIN_DATA}/pydict_sc.bin")
  add_executable(torvik-sunpinyin-runner sunpinyin_runner.cpp)
  target_compile_definitions(torvik-sunpinyin-runner PRIVATE
    TORVIK_SUNPINYIN_DATA="${TORVIK_SUNPINYIN_DATA}")
  target_include_directories(torvik-sunpinyin-runner PRIVATE ${BENCH_INCLUDE_ROOT})
  target_include_directories(torvik-sunpinyin-runner SYSTEM PRIVATE ${SUNPINYIN_INCLUDE_DIR})
  target_link_libraries(torvik-sunpinyin-runner PRIVATE
    torvik::options imecore::text ${SUNPINYIN_LIBRARY})
else()
  message(STATUS "torvik-sunpinyin-runner not built: libsunpinyin-dev and sunpinyin-data are "
                 "needed")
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
  # The reference runners' line format over their packaged data.
  foreach(engine libime sunpinyin)
    if(TARGET torvik-${engine}-runner)
      add_test(NAME ${engine}_runner_smoke
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/typing_smoke.py --reference
          $<TARGET_FILE:torvik-${engine}-runner>)
      set_tests_properties(${engine}_runner_smoke PROPERTIES LABELS realdata)
    endif()
  endforeach()
  # Whatever the engine carries from one keystroke to the next never changes a keystroke's
  # candidates: letter by letter against a fresh query of each prefix, on development clauses.
  add_test(NAME typing_reuse_smoke
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/typing_reuse_smoke.py
      $<TARGET_FILE:torvik-typing> ${PROJECT_BINARY_DIR}/RealResources
      ${CMAKE_CURRENT_SOURCE_DIR}/devset/devset.tsv)
  set_tests_properties(typing_reuse_smoke PROPERTIES LABELS realdata SKIP_RETURN_CODE 77
    TIMEOUT 1500 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()

# Every keystroke's full answer in every input mode, for checking that engine changes keep the
# answers identical (bench/answers.py dumps and compares).
add_executable(torvik-answers answers_main.cpp)
target_include_directories(torvik-answers PRIVATE ${BENCH_INCLUDE_ROOT})
target_link_libraries(torvik-answers PRIVATE
  torvik::options imecore::inputsession imecore::engine imecore::english imecore::pinyin
  imecore::wubi imecore::text macime::services)
torvik_use_engine_allocator(torvik-answers)
if(TORVIK_BUILD_TESTS AND Python3_Interpreter_FOUND)
  # The first clauses of each evaluation set, every keystroke in every input mode, against the
  # answers recorded in answers-sample.digest (skipped when the generated data is not the data
  # they were recorded with).
  add_test(NAME answers_sample
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/answers.py check
      ${CMAKE_CURRENT_SOURCE_DIR}/answers-sample.digest --limit 3 --build-dir ${PROJECT_BINARY_DIR})
  set_tests_properties(answers_sample PROPERTIES LABELS realdata SKIP_RETURN_CODE 77
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()
