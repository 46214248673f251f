# The neural model's new prefix states, one to twenty at once, at the shipped model's size.
add_executable(torvik_bench_neurallm NeuralLM_bench.cpp)
target_include_directories(torvik_bench_neurallm PRIVATE ${BENCH_INCLUDE_ROOT})
target_link_libraries(torvik_bench_neurallm PRIVATE
  torvik::options imecore::neurallm tools::nlm benchmark::benchmark)

# Searches of the generated n-gram tables at random keys (skipped without `ninja real-resources`).
add_executable(torvik_bench_bigram BigramModel_bench.cpp)
target_include_directories(torvik_bench_bigram PRIVATE ${BENCH_INCLUDE_ROOT})
target_link_libraries(torvik_bench_bigram PRIVATE
  torvik::options imecore::bigram imecore::inputsession imecore::engine macime::services
  benchmark::benchmark)
