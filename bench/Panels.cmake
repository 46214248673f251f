# The candidate bar's refresh for a page of candidates: fitting, layout and painting.
if(TARGET macime::panels)
  add_executable(torvik_bench_candidate_bar CandidateBar_bench.cpp)
  target_link_libraries(torvik_bench_candidate_bar PRIVATE
    torvik::options macime::panels benchmark::benchmark)
endif()

# The running input method's typing road: key to marked text, key to candidates with the bar,
# also with a slow suggestion service on a loopback server.
if(TARGET macime::inputcontroller AND TARGET platform::httptest)
  add_executable(torvik_bench_controller Controller_bench.cpp)
  target_include_directories(torvik_bench_controller PRIVATE ${BENCH_INCLUDE_ROOT})
  target_link_libraries(torvik_bench_controller PRIVATE
    torvik::options macime::inputcontroller macime::services platform::inputmethodkit_testing
    imecore::inputsession imecore::engine imecore::text tools::lexicon tools::bigram
    benchmark::benchmark)
  target_link_libraries(torvik_bench_controller PRIVATE macime::app imecore::cloudsuggest
    platform::httptest)
endif()

# Control-Shift-R to the first reply suggestion, from a loopback AI service answering at once.
if(TARGET macime::chatreply)
  add_executable(torvik_bench_chat_reply ChatReply_bench.cpp)
  target_include_directories(torvik_bench_chat_reply PRIVATE ${BENCH_INCLUDE_ROOT})
  target_link_libraries(torvik_bench_chat_reply PRIVATE
    torvik::options macime::chatreply macime::inputcontroller macime::services
    platform::inputmethodkit_testing imecore::ai imecore::engine tools::lexicon
    platform::httptest benchmark::benchmark)
endif()

# The selection bar's translate button to the first translated text in the card, from a loopback
# AI relay answering at once.
if(TARGET macime::quicktranslate)
  add_executable(torvik_bench_translate_card TranslateCard_bench.cpp)
  target_include_directories(torvik_bench_translate_card PRIVATE ${BENCH_INCLUDE_ROOT})
  target_link_libraries(torvik_bench_translate_card PRIVATE
    torvik::options macime::quicktranslate macime::services imecore::ai platform::httptest
    benchmark::benchmark)
endif()

# The selection bar: a settled selection to the bar shown, and its translate button to the first
# translated text from a loopback relay answering at once.
if(TARGET macime::selectionbar AND TARGET macime::quicktranslate_core)
  add_executable(torvik_bench_selection_bar SelectionBar_bench.cpp)
  target_include_directories(torvik_bench_selection_bar PRIVATE ${BENCH_INCLUDE_ROOT})
  target_link_libraries(torvik_bench_selection_bar PRIVATE
    torvik::options macime::selectionbar macime::quicktranslate_core macime::services imecore::ai
    platform::httptest benchmark::benchmark)
endif()
