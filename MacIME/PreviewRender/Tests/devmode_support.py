"""What the developer-mode test scripts share: the failure list, the program's environment in a
folder of its own (settings, data and caches there, the resource folder given, the AI service at
a base address or none), and the closing line."""

import json
import os

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def environment(folder, resources, base, display=None):
    """The environment of one run: Qt offscreen, or xcb on `display`; "cloudBaseURL" is `base`
    when one is given; a key that must never be printed."""
    config = os.path.join(folder, "config", "torvik")
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, "com.brovant.inputmethod.torvik.json"), "w",
              encoding="utf-8") as out:
        json.dump({"cloudBaseURL": base} if base else {}, out)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(QT_QPA_PLATFORM="xcb" if display else "offscreen", HOME=folder,
               XDG_CONFIG_HOME=os.path.join(folder, "config"),
               XDG_DATA_HOME=os.path.join(folder, "data"),
               XDG_CACHE_HOME=os.path.join(folder, "cache"), TORVIK_RESOURCES=resources,
               OPENAI_API_KEY="sk-test-never-shown")
    if display:
        env["DISPLAY"] = display
    return env


def leaked(text):
    return "sk-test-never-shown" in text


def finish(what):
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print(f"{what}: all checks passed")
    return 0
