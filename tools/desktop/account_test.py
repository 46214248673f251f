#!/usr/bin/python3
"""End-to-end: the account page of Zefra used as a user uses it, by clicks and typing under
Xvfb, against the cloud account service on 127.0.0.1 (torvik-account-loopback), with
gnome-keyring as the desktop's Secret Service on the test's private bus: register, switch the
cross-device clipboard off and on (the shared setting the input method's sync reads, announced
with "settingsChanged"), sign out, a wrong password, sign in, delete the account. The password
never reaches the settings file or the app's log.

  account_test.py --zefra PATH --loopback PATH [--screenshot FILE]

Exits 0 when every check passes, 1 when one fails."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (Attempts, DesktopError, app_home,  # noqa: E402
                            in_private_bus, read_text, start_display, start_keyring, wait_until)

SUITE = "com.brovant.inputmethod.torvik.json"
EMAIL = "ann@example.com"
PASSWORD = "river-2024"

# Where the page's controls lie in the 960 x 700 window at the screen's top left (no window
# manager), with the interface in its source language.
EMAIL_FIELD = (570, 131)
PASSWORD_FIELD = (570, 159)
REPEAT_FIELD = (570, 187)
MODE_BUTTON = (370, 188)
MODE_BUTTON_REGISTERING = (370, 216)
SIGN_OUT = (257, 157)
DELETE = (347, 157)
SYNC_SWITCH = (224, 206)


class Commands:
    """The app's commands on the session bus ("cmd" of each "command" signal), in order."""

    def __init__(self):
        from gi.repository import Gio  # noqa: PLC0415
        self.names = []
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.bus.signal_subscribe(None, "com.brovant.zefra", "command", "/com/brovant/zefra",
                                  None, Gio.DBusSignalFlags.NONE, self._signal)

    def _signal(self, _bus, _sender, _path, _interface, _member, parameters):
        if parameters.get_type_string() == "(a{ss})":
            self.names.append(parameters.unpack()[0].get("cmd", ""))

    def pump(self):
        from gi.repository import GLib  # noqa: PLC0415
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zefra", required=True)
    parser.add_argument("--loopback", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    in_private_bus(sys.argv)
    attempt = Attempts("account")
    home, env, config = app_home("torvik-account-")
    settings_path = os.path.join(config, SUITE)
    service_log = os.path.join(home, "service.log")
    app_log = os.path.join(home, "zefra.log")
    processes = []

    def settings():
        try:
            return json.loads(read_text(settings_path))
        except ValueError:
            return {}

    def xdotool(*words):
        subprocess.run(["xdotool", *map(str, words)], env=env, check=True, timeout=20)

    def click(point):
        xdotool("mousemove", point[0], point[1], "click", "1")
        time.sleep(0.2)

    def type_into(point, text):
        click(point)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "15", text)

    def served(path):
        return path in read_text(service_log).splitlines()

    def shot(suffix):
        if args.screenshot:
            root, ext = os.path.splitext(args.screenshot)
            subprocess.run(["import", "-window", "root", root + suffix + ext], env=env,
                           check=False, timeout=30)

    try:
        processes.append(start_keyring(env))
        processes.append(start_display(env))
        service = subprocess.Popen([args.loopback, "--log", service_log],
                                   stdout=subprocess.PIPE, text=True)
        processes.append(service)
        port = int(service.stdout.readline().split()[1])
        with open(settings_path, "w", encoding="utf-8") as file:
            json.dump({"uiLanguage": "zh-Hans", "analyticsEndpoint": f"http://127.0.0.1:{port}",
                       "app.openPage": "account"}, file)
        with open(os.path.join(config, "com.brovant.zefra.json"), "w", encoding="utf-8") as file:
            json.dump({"onboardingDone": True}, file)
        commands = Commands()
        from gi.repository import GLib  # noqa: PLC0415

        def keyring_up():
            return commands.bus.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", GLib.Variant("(s)", ("org.freedesktop.secrets",)), None, 0, 2000,
                None).unpack()[0]
        wait_until(keyring_up, 10, "the Secret Service")
        with open(app_log, "wb") as out:
            zefra = subprocess.Popen([args.zefra], env=env, stdout=out, stderr=subprocess.STDOUT)
        processes.append(zefra)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                        "Zefra翻译输入法"], env=env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL)
        time.sleep(1.5)

        def register():
            click(MODE_BUTTON)
            type_into(EMAIL_FIELD, EMAIL)
            type_into(PASSWORD_FIELD, PASSWORD)
            type_into(REPEAT_FIELD, PASSWORD)
            xdotool("key", "Return")
            wait_until(lambda: settings().get("cloud.email") == EMAIL, 20, "the sign-in stored")
            wait_until(lambda: served("/v1/account/register"), 10, "the registration served")
        attempt("register", register)
        shot("-signed-in")

        def sync_switch():
            before = len(commands.names)
            click(SYNC_SWITCH)
            wait_until(lambda: settings().get("clipSync") is False, 10, "clipSync off")

            def announced():
                commands.pump()
                return "settingsChanged" in commands.names[before:]
            wait_until(announced, 10, "settingsChanged on the bus")
            click(SYNC_SWITCH)
            wait_until(lambda: settings().get("clipSync") is True, 10, "clipSync on again")
        attempt("the clipboard switch reaches the shared settings and the bus", sync_switch)

        def sign_out():
            click(SIGN_OUT)
            wait_until(lambda: "cloud.email" not in settings(), 10, "the sign-in forgotten")
            wait_until(lambda: served("/v1/account/logout"), 10, "the service told")
        attempt("sign out", sign_out)

        def wrong_then_right():
            # The form came back registering; to signing in, the e-mail kept.
            click(MODE_BUTTON_REGISTERING)
            type_into(PASSWORD_FIELD, "not-the-one")
            xdotool("key", "Return")
            wait_until(lambda: served("/v1/account/login"), 10, "the sign-in tried")
            time.sleep(1)
            if "cloud.email" in settings():
                raise DesktopError("a wrong password signed in")
            shot("-wrong-password")
            type_into(PASSWORD_FIELD, PASSWORD)
            xdotool("key", "Return")
            wait_until(lambda: settings().get("cloud.email") == EMAIL, 20, "signed in again")
        attempt("a wrong password, then sign in", wrong_then_right)

        def delete():
            click(DELETE)
            time.sleep(0.5)
            xdotool("type", "--delay", "15", PASSWORD)
            xdotool("key", "Tab")
            xdotool("key", "space")
            wait_until(lambda: served("/v1/account/delete"), 10, "the deletion sent")
            wait_until(lambda: "cloud.email" not in settings(), 10, "signed out after it")
        attempt("delete the account", delete)
        shot("-deleted")

        def no_password_kept():
            for name, text in (("the settings file", read_text(settings_path)),
                               ("the app's log", read_text(app_log))):
                if PASSWORD in text:
                    raise DesktopError(f"the password is in {name}")
        attempt("the password is in no file or log", no_password_kept)
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
    if attempt.failures:
        print(f"failed: {', '.join(attempt.failures)}; logs in {home}")
        return 1
    shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
