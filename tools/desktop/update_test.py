#!/usr/bin/python3
"""End-to-end: Zefra updates itself as the input method's "立即更新" asks it to (`Zefra --update`),
in a temporary home, from a release service on 127.0.0.1 that offers one package signed by a key
made for the test: the release check, the download into ~/.cache/ZefraUpdate, the verification,
the install into ~/.local/lib/torvik/versions/BUILD with the link "current" switched, the new
version's Zefra started with "--updated", and its clean-up (the stored release and the install
marker gone). Then a package signed by another key: refused with its message, nothing installed.

  update_test.py --zefra PATH --loopback PATH [--screenshot FILE]

Exits 0 when every check passes, 1 when one fails."""

import argparse
import base64
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (Attempts, DesktopError, app_home,  # noqa: E402
                            in_private_bus, read_text, start_display, wait_until)

BUILD = 2026050100
SUITE = "com.brovant.inputmethod.torvik.json"


def make_key(folder, name):
    """An Ed25519 key pair by the openssl tool: the private key's file and the public key's
    32 raw bytes in base64."""
    key = os.path.join(folder, name + ".pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True,
                   capture_output=True)
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"],
                         check=True, capture_output=True).stdout
    return key, base64.b64encode(der[-32:]).decode()


def sign(key, path):
    signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in",
                                path], check=True, capture_output=True).stdout
    return base64.b64encode(signature).decode()


def package(path, relaunch_script):
    """A release archive laid out as an install prefix, its bin/Zefra the given script."""
    with tarfile.open(path, "w:xz") as archive:
        data = relaunch_script.encode()
        info = tarfile.TarInfo("bin/Zefra")
        info.size = len(data)
        info.mode = 0o755
        archive.addfile(info, io.BytesIO(data))
        notes = "2.0 的说明\n".encode()
        info = tarfile.TarInfo("share/torvik/NOTES")
        info.size = len(notes)
        archive.addfile(info, io.BytesIO(notes))


def offer(release_file, package_file, key, build):
    with open(package_file, "rb") as file:
        data = file.read()
    release = {"version": "2.0", "build": build, "notes": "· 打字更快\n· 更新更稳",
               "url": "{base}/pkg", "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
               "mandatory": False, "signature": sign(key, package_file)}
    with open(release_file, "w", encoding="utf-8") as file:
        json.dump(release, file, ensure_ascii=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zefra", required=True)
    parser.add_argument("--loopback", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    in_private_bus(sys.argv)
    attempt = Attempts("update")
    home, env, config = app_home("torvik-update-")
    support = os.path.join(home, ".local", "share", "Torvik")
    install_root = os.path.join(home, ".local", "lib", "torvik")
    processes = []

    trusted, trusted_public = make_key(home, "release")
    stranger, _ = make_key(home, "stranger")
    relaunched = os.path.join(home, "relaunched")
    # The new version's Zefra: notes how it was started and its process, then runs the app
    # under test in its place (exec keeps the process).
    script = (f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{relaunched}.runs'\n"
              f"[ -e '{relaunched}.args' ] || printf '%s' \"$*\" > '{relaunched}.args'\n"
              f"[ -e '{relaunched}.pid' ] || echo $$ > '{relaunched}.pid'\n"
              f"exec '{os.path.abspath(args.zefra)}' \"$@\"\n")
    package_file = os.path.join(home, "torvik-2.0.tar.xz")
    package(package_file, script)
    release_file = os.path.join(home, "release.json")
    offer(release_file, package_file, trusted, BUILD)
    log = os.path.join(home, "service.log")

    try:
        # A display of our own.
        processes.append(start_display(env))

        service = subprocess.Popen([args.loopback, "--release", release_file, "--package",
                                    package_file, "--log", log], stdout=subprocess.PIPE,
                                   text=True)
        processes.append(service)
        port = int(service.stdout.readline().split()[1])
        settings = {"uiLanguage": "zh-Hans", "update.debugBuild": BUILD - 1,
                    "update.debugEndpoint": f"http://127.0.0.1:{port}/v1/update",
                    "update.signingKey": trusted_public}
        with open(os.path.join(config, SUITE), "w", encoding="utf-8") as file:
            json.dump(settings, file)
        # The guide has been seen: the main window shows its pages.
        with open(os.path.join(config, "com.brovant.zefra.json"), "w", encoding="utf-8") as file:
            json.dump({"onboardingDone": True}, file)

        first_log = open(os.path.join(home, "zefra-1.log"), "wb")  # noqa: SIM115
        first = subprocess.Popen([args.zefra, "--update"], env=env, stdout=first_log,
                                 stderr=subprocess.STDOUT)
        processes.append(first)

        def served():
            lines = read_text(log).splitlines()
            if "POST /v1/update" not in lines or "GET /pkg" not in lines:
                raise DesktopError(f"the service saw {lines}")
        attempt("checked and downloaded", lambda: wait_until(
            lambda: "GET /pkg" in read_text(log), 30, "the package fetched") and served())

        def installed():
            wait_until(lambda: read_text(relaunched + ".args"), 30, "the relaunch")
            current = os.path.join(install_root, "current")
            if os.readlink(current) != f"versions/{BUILD}":
                raise DesktopError(f"current -> {os.readlink(current)}")
            if read_text(os.path.join(current, "share", "torvik", "NOTES")) != "2.0 的说明\n":
                raise DesktopError("the new version's files are not in place")
            if read_text(relaunched + ".args") != "--updated":
                raise DesktopError(f"relaunched with {read_text(relaunched + '.args')!r}")
        attempt("verified, installed and relaunched with --updated", installed)
        attempt("the old app ended", lambda: wait_until(
            lambda: first.poll() is not None, 10, "the old Zefra to end"))

        def cleaned():
            def done():
                with open(os.path.join(config, SUITE), encoding="utf-8") as file:
                    stored = json.load(file)
                return ("update.available" not in stored
                        and not os.path.exists(os.path.join(support, "updating")))
            wait_until(done, 30, "the stored release and the marker gone")
        attempt("the relaunched app cleaned up", cleaned)

        # The system's app, started as the desktop starts it, hands over to the installed
        # release, whose launch then reaches the running one.
        def handed_over():
            later = subprocess.run([args.zefra], env=env, timeout=30, capture_output=True)
            if later.returncode != 0:
                raise DesktopError(f"the later launch ended with {later.returncode}")
            runs = read_text(relaunched + ".runs").splitlines()
            if runs != ["--updated", ""]:
                raise DesktopError(f"the installed release was started as {runs}")
        attempt("the system's app hands over to the installed release", handed_over)
        if args.screenshot:
            time.sleep(2)
            attempt("screenshot", lambda: subprocess.run(
                ["import", "-window", "root", args.screenshot], env=env, check=True, timeout=30))
        new_pid = int(read_text(relaunched + ".pid").strip() or 0)
        if new_pid:
            os.kill(new_pid, signal.SIGTERM)

        # A package signed by a stranger, offered as build+1: refused, nothing switched.
        offer(release_file, package_file, stranger, BUILD + 1)
        with open(os.path.join(config, SUITE), encoding="utf-8") as file:
            stored = json.load(file)
        stored["update.lastCheck"] = 0
        with open(os.path.join(config, SUITE), "w", encoding="utf-8") as file:
            json.dump(stored, file)
        second_log = os.path.join(home, "zefra-2.log")
        with open(second_log, "wb") as out:
            second = subprocess.Popen([args.zefra, "--update"], env=env, stdout=out,
                                      stderr=subprocess.STDOUT)
            processes.append(second)

            def refused():
                wait_until(lambda: "安装包的签名不对，已取消更新" in read_text(second_log), 30,
                           "the refusal")
                current = os.path.join(install_root, "current")
                if os.readlink(current) != f"versions/{BUILD}":
                    raise DesktopError(f"current -> {os.readlink(current)}")
                if os.path.exists(os.path.join(install_root, "versions", str(BUILD + 1))):
                    raise DesktopError("the refused package was unpacked")
                if os.path.exists(os.path.join(support, "updating")):
                    raise DesktopError("the marker stayed")
            attempt("a stranger's package is refused and nothing installed", refused)
            if args.screenshot:
                time.sleep(1)
                root, ext = os.path.splitext(args.screenshot)
                subprocess.run(["import", "-window", "root", root + "-refused" + ext], env=env,
                               check=False, timeout=30)
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        try:
            pid = int(read_text(relaunched + ".pid").strip() or 0)
            if pid:
                os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass
    if attempt.failures:
        print(f"failed: {', '.join(attempt.failures)}; logs in {home}")
        return 1
    shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
