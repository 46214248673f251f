# A 1280 × 800 chat window from the X server to recognised lines.
if(TARGET macime::screencontext AND TARGET macime::mockchat)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XCB_BENCH REQUIRED IMPORTED_TARGET xcb)
  add_executable(torvik_bench_screencapture ScreenCapture_bench.cpp)
  target_link_libraries(torvik_bench_screencapture PRIVATE
    torvik::options macime::screencontext macime::mockchat platform::windowcapture
    PkgConfig::XCB_BENCH benchmark::benchmark)
endif()
