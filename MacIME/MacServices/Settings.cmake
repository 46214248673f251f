# The settings suite shared with the companion app, its registered defaults and the core's string
# settings over it.
list(APPEND SERVICES_SOURCES MacSettings.cpp StoreStringSettings.cpp KeyNames.cpp)
list(APPEND SERVICES_TEST_SOURCES Tests/MacSettings_test.cpp)
list(APPEND SERVICES_DEPS imecore::languages macshared::settings)

# Traditional output, through the core's transform.
list(APPEND SERVICES_SOURCES TraditionalText.cpp)
list(APPEND SERVICES_DEPS imecore::text)
