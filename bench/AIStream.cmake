# The main queue while an AI answer streams in without end (over a loopback server).
if(TARGET imecore::ai AND TARGET platform::httptest)
  add_executable(torvik_bench_ai_stream AIStream_bench.cpp)
  target_link_libraries(torvik_bench_ai_stream PRIVATE
    torvik::options imecore::ai platform::foundation platform::httptest
    benchmark::benchmark)
endif()
