# The candidate bar's refresh for a page of candidates: fitting, layout and painting.
if(TARGET macime::panels)
  add_executable(torvik_bench_candidate_bar CandidateBar_bench.cpp)
  target_link_libraries(torvik_bench_candidate_bar PRIVATE
    torvik::options macime::panels benchmark::benchmark)
endif()
