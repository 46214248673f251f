# The engine host at start-up: engine load time and the warm-up queries.
if(TARGET macime::services)
  add_executable(torvik_bench_host EngineHost_bench.cpp)
  target_include_directories(torvik_bench_host PRIVATE ${BENCH_INCLUDE_ROOT})
  target_link_libraries(torvik_bench_host PRIVATE
    torvik::options macime::services imecore::engine imecore::lexicon tools::lexicon
    tools::bigram benchmark::benchmark)
endif()
