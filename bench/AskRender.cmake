# Rendering a long AI answer for the Ask window (Markdown to cleaned HTML).
if(TARGET macapp::askrender)
  add_executable(torvik_bench_askrender AskRender_bench.cpp)
  target_link_libraries(torvik_bench_askrender PRIVATE
    torvik::options macapp::askrender benchmark::benchmark)
endif()
