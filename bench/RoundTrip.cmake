# The fcitx5 addon's key round trip to TorvikIME and back (torvik-roundtrip; see the file).
if(TARGET frontend_fcitx5_core AND TARGET TorvikIME)
  add_executable(torvik-roundtrip KeyRoundTrip.cpp)
  target_link_libraries(torvik-roundtrip PRIVATE torvik::options frontend::fcitx5_core)
  target_compile_definitions(torvik-roundtrip PRIVATE
    TORVIK_SESSION_BUS_CONFIG="${PROJECT_SOURCE_DIR}/tools/desktop/session-bus.conf")
  add_dependencies(torvik-roundtrip TorvikIME)
endif()
