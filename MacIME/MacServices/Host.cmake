# The engine host and its serial worker, custom phrases and the application of imported words.
list(APPEND SERVICES_SOURCES MacEngineWorker.cpp MacEngine.cpp CustomPhrases.cpp
  ForeignWordImport.cpp AppEventSink.cpp CompanionApp.cpp DesktopEntry.cpp)
list(APPEND SERVICES_TEST_SOURCES Tests/MacEngineWorker_test.cpp Tests/CustomPhrases_test.cpp
  Tests/ForeignWordImport_test.cpp Tests/MacEngine_test.cpp Tests/DesktopEntry_test.cpp)
list(APPEND SERVICES_DEPS imecore::engine imecore::inputsession imecore::userlexicon imecore::pinyin
  imecore::text)

# The tests build their engine fixtures with the lexicon writer.
list(APPEND SERVICES_TEST_DEPS tools::lexicon imecore::lexicon)
