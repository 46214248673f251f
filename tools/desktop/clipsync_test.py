#!/usr/bin/python3
"""End-to-end: the cross-device clipboard of a signed-in input method, against the cloud account
service on 127.0.0.1 (torvik-account-loopback) with gnome-keyring as the Secret Service of the
test's private bus. The account's token and clip key are where the companion app's sign-in puts
them. A text copied in a Qt field reaches the service; a copy the service relays from another
machine of the account lands on this clipboard and pastes; a copy that looks like a password is
never sent. The keyring starts after the input method, as it may at a login.

  clipsync_test.py --prefix PREFIX --textwindow PATH --loopback PATH

Exits 0 when every check passes, 1 when one fails, 77 (skipped) without generated data."""

import argparse
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (SKIPPED, Attempts, Desktop, DesktopError,  # noqa: E402
                            has_generated_data, in_private_bus, read_text, start_keyring,
                            stop_process, wait_until)

EMAIL = "ann@example.com"
PASSWORD = "river-2024"
# How the account's clip key is made from its e-mail and password (the companion app's sign-in).
SALT_PREFIX = "torvik-clip-1:"
ROUNDS = 100000


def store_sign_in(token):
    """The token and the clip key in the Secret Service, as the companion app stores them."""
    import gi  # noqa: PLC0415
    gi.require_version("Secret", "1")
    from gi.repository import Secret  # noqa: PLC0415
    schema = Secret.Schema.new("com.brovant.torvik.Secret", Secret.SchemaFlags.NONE,
                               {"item": Secret.SchemaAttributeType.STRING})
    key = hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), (SALT_PREFIX + EMAIL).encode(),
                              ROUNDS, 32)
    for item, value in (("cloud.token", token), ("cloud.clipKey", base64.b64encode(key).decode())):
        if not Secret.password_store_sync(schema, {"item": item}, Secret.COLLECTION_DEFAULT,
                                          f"Torvik {item}", value, None):
            raise DesktopError(f"the Secret Service did not store {item}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--loopback", required=True)
    args = parser.parse_args()
    in_private_bus(sys.argv)
    if not has_generated_data(args.prefix):
        return SKIPPED
    attempt = Attempts("clipsync")
    folder = tempfile.mkdtemp(prefix="torvik-clipsync-")
    service_log = os.path.join(folder, "service.log")
    processes = []
    try:
        service = subprocess.Popen([args.loopback, "--log", service_log], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        processes.append(service)
        url = f"http://127.0.0.1:{int(service.stdout.readline().split()[1])}"
        request = urllib.request.Request(
            url + "/v1/account/register", method="POST",
            data=json.dumps({"email": EMAIL, "password": PASSWORD}).encode(),
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            token = json.load(reply)["token"]

        env = dict(os.environ, HOME=folder)
        for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            env[name] = os.path.join(folder, sub)
            os.makedirs(env[name], mode=0o700, exist_ok=True)

        settings = {"uiLanguage": "zh-Hans", "analyticsEndpoint": url, "cloud.email": EMAIL}
        with Desktop(args.prefix, args.textwindow, folder=folder, settings=settings) as desktop:
            desktop.wait_for_program()
            # fcitx5 may start the input method before the desktop's keyring is up: the sync
            # must find the service once it answers rather than stay signed out all session.
            attempt("the input method starts before the Secret Service",
                    lambda: wait_until(lambda: desktop.log_has(
                        "the Secret Service does not answer yet"), 10, "the log line"))
            processes.append(start_keyring(env))
            attempt("the sign-in is in the Secret Service",
                    lambda: wait_until(lambda: try_store(token), 10, "the Secret Service"))
            # As the companion app marks every sign-in.
            desktop.write_settings({"cloud.signIn": "1"})
            field = desktop.open_field("qt")

            def pushes():
                return read_text(service_log).splitlines().count("/v1/clip/push")

            def copy(text):
                processes.append(subprocess.Popen(
                    ["xclip", "-selection", "clipboard", "-i"], env=desktop.env,
                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                processes[-1].stdin.write(text.encode())
                processes[-1].stdin.close()

            def clipboard():
                result = subprocess.run(["xclip", "-selection", "clipboard", "-o"],
                                        env=desktop.env, capture_output=True, timeout=5,
                                        check=False)
                return result.stdout.decode("utf-8", "replace")

            def sent():
                copy("明天下午三点开会，记得带电脑")
                wait_until(lambda: pushes() == 1, 15, "the copy pushed to the service")
            attempt("a copy in a field is sent to the account", sent)

            def received():
                service.stdin.write(f"clip {EMAIL} {PASSWORD} 好的，我六点前到\n")
                service.stdin.flush()
                wait_until(lambda: clipboard() == "好的，我六点前到", 40,
                           "the other machine's copy on the clipboard")
                field.focus()
                field.key("ctrl+v")
                wait_until(lambda: field.text() == "好的，我六点前到", 10, "the copy pasted")
                # What arrived is not sent back as a copy of this machine.
                time.sleep(2)
                if pushes() != 1:
                    raise DesktopError(f"the received copy was sent back ({pushes()} pushes)")
            attempt("a copy from another machine lands on the clipboard and pastes", received)

            def withheld():
                copy("Xk9#mQ2v!pL7")
                wait_until(lambda: clipboard() == "Xk9#mQ2v!pL7", 5, "the copy made")
                time.sleep(3)
                if pushes() != 1:
                    raise DesktopError(f"a password-like copy was sent ({pushes()} pushes)")
            attempt("a copy that looks like a password stays on this machine", withheld)
            field.close()
    finally:
        for process in reversed(processes):
            stop_process(process, 5)
        shutil.rmtree(folder, ignore_errors=True)
    if attempt.failures:
        return 1
    return 0


def try_store(token):
    """Stores the sign-in once the Secret Service answers; False while it does not yet."""
    try:
        store_sign_in(token)
        return True
    except Exception:  # noqa: BLE001 (GLib's errors while the service starts)
        return False


if __name__ == "__main__":
    sys.exit(main())
