# A 1280 × 800 capture to recognised blocks, and to the first translated block painted.
if(TARGET macime::screenshottranslate AND TARGET platform::httptest)
  find_package(nlohmann_json 3 REQUIRED)
  add_executable(torvik_bench_image_translate ImageTranslate_bench.cpp)
  target_link_libraries(torvik_bench_image_translate PRIVATE
    torvik::options macime::screenshottranslate macime::imagetranslate imecore::ai
    platform::appkit platform::foundation platform::httptest nlohmann_json::nlohmann_json
    benchmark::benchmark)
endif()
