#!/usr/bin/python3
"""A headless desktop with TorvikIME as its input method, for the main job and the end-to-end
tests: Xvfb on a free display, a private session bus without service folders, a HOME and XDG
folders of its own, fcitx5 with TorvikIME as the only input method (the addon and the program
from an installed prefix), and text fields (a Qt 6 line edit, a GTK 3 entry) typed into with
xdotool.

As a program it is the main job's last step: it types sample lines into a Qt field, prints what
landed, and writes a screenshot.

  torvik_desktop.py --prefix PREFIX --textwindow PATH [--screenshot FILE] [--keep DIR]

Everything runs under Debian's /usr/bin/python3 (PyGObject for the bus and the GTK entry), inside
dbus-run-session with the private bus configuration; the module re-executes itself there."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
BUS_CONFIG = os.path.join(HERE, "session-bus.conf")
FCITX_NAME = "org.fcitx.Fcitx5"
PROGRAM_NAME = "com.brovant.inputmethod.Torvik_Mac_Connection"
PROGRAM_READY = "TorvikIME ready as"
# What the addon logs when calls to the program start, pause and resume.
ADDON_SERVED = ("is served by", "answers again")
ADDON_PAUSED = ("missed its deadline", "lost its owner")
SYSTEM_ADDONS = "/usr/lib/x86_64-linux-gnu/fcitx5"
# fcitx5's addons that have nothing to do on this desktop (and would slow its start or reach for
# services that are not there).
DISABLED_ADDONS = ("wayland,waylandim,notificationitem,kimpanel,clipboard,spell,emoji,quickphrase,"
                   "unicode,imselector,fcitx4frontend,ibusfrontend")
PROFILE = """[Groups/0]
Name=Default
Default Layout=us
DefaultIM=TorvikIME

[Groups/0/Items/0]
Name=TorvikIME
Layout=

[GroupOrder]
0=Default
"""
# The profile of a user who types English by default and switches to TorvikIME with fcitx5's
# trigger key (Control+space).
SWITCHED_PROFILE = """[Groups/0]
Name=Default
Default Layout=us
DefaultIM=keyboard-us

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=TorvikIME
Layout=

[GroupOrder]
0=Default
"""


def in_private_bus(argv):
    """Runs the calling script again inside dbus-run-session with the private bus, unless it
    already runs there; returns only inside the session."""
    if os.environ.get("TORVIK_DESKTOP_BUS") == "1":
        return
    if sys.executable != "/usr/bin/python3" and not os.path.exists("/usr/bin/python3"):
        sys.exit("needs Debian's /usr/bin/python3 with python3-gi (bash scripts/deps.sh programs)")
    env = dict(os.environ, TORVIK_DESKTOP_BUS="1")
    os.execvpe("dbus-run-session",
               ["dbus-run-session", f"--config-file={BUS_CONFIG}", "--",
                "/usr/bin/python3", *argv], env)


class DesktopError(RuntimeError):
    pass


def app_home(prefix):
    """A temporary home for a Zefra of its own, without fcitx5: the folder, the environment the
    app runs in (the XDG folders left to their defaults under that home) and the folder of the
    settings suites."""
    home = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ, HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QT_QPA_PLATFORM",
                 "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["XDG_RUNTIME_DIR"] = os.path.join(home, "runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    config = os.path.join(home, ".config", "torvik")
    os.makedirs(config, mode=0o700)
    return home, env, config


def start_display(env):
    """An Xvfb of its own on a free display, named in env["DISPLAY"]; returns the process."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        number = pipe.readline().strip()
    if not number:
        raise DesktopError("Xvfb did not start")
    env["DISPLAY"] = ":" + number.decode()
    return xvfb


SKIPPED = 77


def read_text(path):
    """The file's text; "" while it cannot be read (not written yet, or gone)."""
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except OSError:
        return ""


def start_keyring(env):
    """gnome-keyring-daemon as the Secret Service of the session bus in `env`, its login keyring
    made and unlocked at once; returns the process."""
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                "--components=secrets"], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    keyring.stdin.write(b"pw")
    keyring.stdin.close()
    return keyring


def has_generated_data(prefix):
    """Whether the installed prefix holds the generated data the program needs; says how to
    make it when not."""
    if os.path.exists(os.path.join(prefix, "share", "torvik", "lexicon.bin")):
        return True
    print(f"skipped: no generated data in {prefix}/share/torvik "
          "(cmake --build build --target real-resources, then install)")
    return False


# The desktops running in this process, so that a failed check can show what fcitx5 logged.
RUNNING_DESKTOPS = []
FAILURE_LOG_LINES = 40


class Attempts:
    """Runs named checks of an end-to-end test one after another: prints PASS or FAIL with the
    seconds each took and keeps the names of those that failed. A call answers what the check
    returned, or None when it failed. A failure also prints the end of fcitx5's log of each
    desktop running then (the addon's and the program's lines), which is all a CI run keeps."""

    def __init__(self, label):
        self.label = label
        self.failures = []

    def __call__(self, name, check):
        started = time.monotonic()
        try:
            result = check()
        except (DesktopError, OSError) as error:
            print(f"FAIL {self.label}: {name}: {error}", flush=True)
            for desktop in RUNNING_DESKTOPS:
                for line in desktop.log_lines()[-FAILURE_LOG_LINES:]:
                    print(f"  fcitx5.log| {line[:300]}")
            self.failures.append(name)
            return None
        print(f"PASS {self.label}: {name} ({time.monotonic() - started:.2f} s)", flush=True)
        return result


def stop_process(process, seconds):
    """Asks a process to terminate (SIGTERM), and kills it when it has not ended after
    `seconds`."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_until(condition, seconds, what, step=0.02):
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise DesktopError(f"timed out after {seconds} s waiting for {what}")
        time.sleep(step)


class Field:
    """A text field in a window of its own, read through the report file its program writes."""

    def __init__(self, desktop, kind, title, process, report):
        self.desktop = desktop
        self.kind = kind
        self.title = title
        self.process = process
        self.report = report
        self.window = None

    def state(self):
        try:
            with open(self.report, encoding="utf-8") as report:
                return json.load(report)
        except (OSError, ValueError):
            return {"text": None, "preedit": None}

    def text(self):
        return self.state()["text"]

    def preedit(self):
        return self.state()["preedit"]

    def wait_for(self, text=None, preedit=None, seconds=5):
        """Waits until the field holds `text` and shows `preedit` (None: any); returns the state."""
        def matches():
            state = self.state()
            if text is not None and state["text"] != text:
                return None
            if preedit is not None and state["preedit"] != preedit:
                return None
            return state
        return wait_until(matches, seconds,
                          f"{self.kind} field text={text!r} preedit={preedit!r} "
                          f"(now {self.state()})")

    def type(self, letters):
        self.desktop.xdotool("type", "--delay", "25", letters)

    def key(self, *names):
        self.desktop.xdotool("key", "--delay", "25", *names)

    def wait_for_input_method(self, seconds=15):
        """Waits until keys typed here reach TorvikIME: the client creates its input context
        with fcitx5 only after the window has the focus, and keys typed before go in raw. Types
        "a" until it shows as a preedit (then Escape drops it); a raw "a" is deleted again."""
        # A field opened with text may hold it all selected (GTK selects an entry's text when it
        # takes the focus): a raw probe letter would replace it, so the caret goes to the end.
        self.key("End")
        before = self.text()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.type("a")

            def landed():
                state = self.state()
                return state if state["preedit"] or state["text"] != before else None
            state = wait_until(landed, 5, "the probe letter")
            if state["preedit"]:
                self.key("Escape")
                # A probe typed while the program was coming back is held for it and then
                # committed as text rather than composed: it is deleted like a raw one.
                def dropped():
                    state = self.state()
                    done = not state["preedit"] and state["text"] in (before, before + "a")
                    return state if done else None
                try:
                    settled = wait_until(dropped, 10, "the probe letter dropped")
                except DesktopError as error:
                    raise DesktopError(f"{error}; the field holds {self.state()}") from None
                if settled["text"] != before:
                    self.key("BackSpace")
                    self.wait_for(text=before)
                return
            self.key("BackSpace")
            self.wait_for(text=before)
            time.sleep(0.1)
        raise DesktopError(f"keys typed into {self.title} do not reach TorvikIME")

    def focus(self):
        self.desktop.xdotool("windowfocus", "--sync", self.window)

    def close(self):
        stop_process(self.process, 5)


class StatusPanel:
    """A stand-in for the KDE input-method panel (the bus name org.kde.impanel) on the test's
    own bus connection. fcitx5's kimpanel addon, which takes over from its classic interface
    while the name is held, sends the panel the status area of the focused input context
    (RegisterProperties), the items of a submenu the panel opens (ExecMenu), and activates the
    action the panel triggers (TriggerProperty): what a user sees and chooses on a KDE desktop.

    Each item is a dict: name (the action's registered name), title, submenu (bool). Signals are
    taken in while a wait_* method polls."""

    NAME = "org.kde.impanel"
    PROPERTY_PREFIX = "/Fcitx/"

    def __init__(self, desktop):
        self.desktop = desktop
        self.registrations = 0
        self.properties = []
        self.menus = 0
        self.menu = []
        self._subscription = None

    def start(self):
        from gi.repository import Gio  # noqa: PLC0415
        bus = self.desktop.bus
        self._subscription = bus.signal_subscribe(
            None, "org.kde.kimpanel.inputmethod", None, "/kimpanel", None,
            Gio.DBusSignalFlags.NONE, self._signal)
        # 4: do not queue; 1: the name is ours.
        if self.desktop._bus_call("RequestName", "(su)", (self.NAME, 4), "(u)") != 1:
            raise DesktopError(f"{self.NAME} is taken")
        self._emit("PanelCreated")

    def stop(self):
        if self._subscription is not None:
            self.desktop.bus.signal_unsubscribe(self._subscription)
            self._subscription = None
            self.desktop._bus_call("ReleaseName", "(s)", (self.NAME,), "(u)")

    @classmethod
    def _items(cls, properties):
        items = []
        for prop in properties:
            # "/Fcitx/<name>:<title>:<icon>:<description>:<kind>"; the title may hold ':'.
            path, _, rest = prop.partition(":")
            if not path.startswith(cls.PROPERTY_PREFIX) or path == cls.PROPERTY_PREFIX + "im":
                continue
            title, _icon, _description, kind = rest.rsplit(":", 3)
            items.append({"name": path[len(cls.PROPERTY_PREFIX):], "title": title,
                          "submenu": kind == "menu"})
        return items

    def _signal(self, _connection, _sender, _path, _interface, member, parameters):
        if member == "RegisterProperties":
            self.properties = self._items(parameters.unpack()[0])
            self.registrations += 1
        elif member == "ExecMenu":
            self.menu = self._items(parameters.unpack()[0])
            self.menus += 1

    def _emit(self, member, *strings):
        from gi.repository import GLib  # noqa: PLC0415
        self.desktop.bus.emit_signal(None, "/org/kde/impanel", "org.kde.impanel", member,
                                     GLib.Variant("(" + "s" * len(strings) + ")", strings)
                                     if strings else None)
        self.desktop.bus.flush_sync(None)

    @staticmethod
    def pump():
        from gi.repository import GLib  # noqa: PLC0415
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def trigger(self, item):
        """Chooses an item (one of properties or menu): a submenu opens, an action runs."""
        self._emit("TriggerProperty", self.PROPERTY_PREFIX + item["name"])

    def wait_for_properties(self, condition, seconds, what, after=0):
        """Waits for a registration beyond the first `after` whose items meet `condition`;
        returns the items."""
        def met():
            self.pump()
            return (self.registrations > after and condition(self.properties)
                    and self.properties)
        return wait_until(met, seconds, f"{what} (status area now {self.titles()})")

    def open(self, item, seconds=10):
        """Opens a submenu; returns its items."""
        before = self.menus
        self.trigger(item)

        def opened():
            self.pump()
            return self.menus > before and self.menu
        return wait_until(opened, seconds, f"the submenu {item['title']!r}")

    def titles(self, items=None):
        return [item["title"] for item in (self.properties if items is None else items)]


class Desktop:
    """Xvfb, fcitx5 with TorvikIME from `prefix`, and fields to type into. Use as a context
    manager inside in_private_bus(). With `kde_panel`, fcitx5 may also show its status area to
    a KDE input-method panel (StatusPanel); with `tray`, the screen has a system tray (trayer)
    at its top right; `settings` are written to TorvikIME's settings file before it starts;
    `fcitx_disabled` names more fcitx5 addons to leave out."""

    def __init__(self, prefix, textwindow, folder=None, log=None, kde_panel=False, tray=False,
                 settings=None, fcitx_disabled=(), profile=PROFILE):
        self.prefix = os.path.abspath(prefix)
        self.profile = profile
        self.textwindow = textwindow
        self.kde_panel = kde_panel
        self.tray = tray
        self.initial_settings = settings or {}
        self.fcitx_disabled = tuple(fcitx_disabled)
        self.own_folder = folder is None
        self.folder = folder or tempfile.mkdtemp(prefix="torvik-desktop-")
        self.log = log or (lambda line: None)
        self.processes = []
        self.fields = []
        self.counter = 0
        self.env = None
        self.fcitx = None
        self.fcitx_started = None
        self.fcitx_log = os.path.join(self.folder, "fcitx5.log")
        self.bus = None

    # ---- set-up -------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        RUNNING_DESKTOPS.append(self)
        return self

    def _start(self):
        from gi.repository import Gio  # noqa: PLC0415 (only under /usr/bin/python3)
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise DesktopError("no session bus: run inside in_private_bus()")
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        home = self.folder
        env = dict(os.environ)
        for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env["HOME"] = home
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TORVIK_ALLOW_ANY_FRONTEND"):
            env.pop(name, None)
        env["FCITX_ADDON_DIRS"] = f"{self.prefix}/lib/fcitx5:{SYSTEM_ADDONS}"
        env["XDG_DATA_DIRS"] = f"{self.prefix}/share:/usr/share"
        # The installed program finds share/torvik itself; naming the folder keeps the test
        # independent of where it looks.
        env["TORVIK_RESOURCES"] = os.path.join(self.prefix, "share", "torvik")
        env["LANG"] = env["LC_ALL"] = "C.UTF-8"
        env["XMODIFIERS"] = "@im=fcitx"
        profile = os.path.join(env["XDG_CONFIG_HOME"], "fcitx5", "profile")
        os.makedirs(os.path.dirname(profile), exist_ok=True)
        with open(profile, "w", encoding="utf-8") as file:
            file.write(self.profile)
        self.env = env
        if self.initial_settings:
            self.write_settings(self.initial_settings)
        self._start_xvfb()
        if self.tray:
            self.processes.append(subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                 "--height", "32", "--transparent", "false"], env=self.env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self._start_fcitx()

    def _start_xvfb(self):
        # -displayfd lets Xvfb pick a free display and say which.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=self.env)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            raise DesktopError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number.decode()}"
        self.log(f"Xvfb on {self.env['DISPLAY']}")

    def _start_fcitx(self):
        log = open(self.fcitx_log, "wb")  # noqa: SIM115 (closed with the process)
        disabled = DISABLED_ADDONS
        if self.kde_panel:
            disabled = ",".join(name for name in disabled.split(",") if name != "kimpanel")
        disabled = ",".join([disabled, *self.fcitx_disabled])
        self.fcitx = subprocess.Popen(["fcitx5", "-D", f"--disable={disabled}",
                                       "--verbose=torvik=5"],
                                      env=self.env, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.fcitx_started = time.monotonic()
        self.processes.append(self.fcitx)
        wait_until(lambda: self.has_owner(FCITX_NAME), 15, "fcitx5 on the bus")
        self.log("fcitx5 on the bus")

    # ---- the bus ------------------------------------------------------------------------------

    def _bus_call(self, method, signature, args, reply):
        from gi.repository import GLib  # noqa: PLC0415
        return self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", method, GLib.Variant(signature, args),
                                  GLib.VariantType(reply), 0, 2000, None).unpack()[0]

    def settings_path(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "torvik",
                            "com.brovant.inputmethod.torvik.json")

    def write_settings(self, values):
        """Merges `values` into TorvikIME's settings file (the program reads it again when the
        file changes)."""
        merged = dict(self.settings(), **values)
        path = self.settings_path()
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        with open(path + ".tmp", "w", encoding="utf-8") as file:
            json.dump(merged, file, ensure_ascii=False)
        os.chmod(path + ".tmp", 0o600)
        os.replace(path + ".tmp", path)

    def settings(self):
        """TorvikIME's settings as its file holds them ({} before the first write)."""
        path = self.settings_path()
        try:
            with open(path, encoding="utf-8") as file:
                return json.load(file)
        except (OSError, ValueError):
            return {}

    def focused_input_method(self):
        """The input method fcitx5 gives the focused field ("" while no field has the focus)."""
        from gi.repository import GLib  # noqa: PLC0415
        return self.bus.call_sync(FCITX_NAME, "/controller", "org.fcitx.Fcitx.Controller1",
                                  "CurrentInputMethod", None, GLib.VariantType("(s)"), 0, 2000,
                                  None).unpack()[0]

    def has_owner(self, name):
        return self._bus_call("NameHasOwner", "(s)", (name,), "(b)")

    def program_pid(self):
        """The process id of TorvikIME (the owner of its bus name), or None."""
        if not self.has_owner(PROGRAM_NAME):
            return None
        try:
            return self._bus_call("GetConnectionUnixProcessID", "(s)", (PROGRAM_NAME,), "(u)")
        except Exception:  # noqa: BLE001 (the owner may leave between the two calls)
            return None

    def log_lines(self):
        """fcitx5's output (the addon's and the program's log), line by line."""
        try:
            with open(self.fcitx_log, encoding="utf-8", errors="replace") as log:
                return log.read().splitlines()
        except OSError:
            return []

    def log_has(self, text):
        """Whether fcitx5's output (the addon's and the program's log) holds `text`."""
        return any(text in line for line in self.log_lines())

    def ready_count(self):
        """How many times TorvikIME has said it is ready (it logs to fcitx5's output)."""
        return sum(PROGRAM_READY in line for line in self.log_lines())

    def addon_calls_program(self):
        """Whether the addon's last word is that it calls the program (not paused, not lost)."""
        for line in reversed(self.log_lines()):
            if any(marker in line for marker in ADDON_PAUSED):
                return False
            if any(marker in line for marker in ADDON_SERVED):
                return True
        return False

    def wait_for_program(self, after=0, seconds=60):
        """Waits until TorvikIME serves, has said it is ready more than `after` times, and the
        addon calls it; returns its pid."""
        wait_until(lambda: self.ready_count() > after and self.program_pid()
                   and self.addon_calls_program(), seconds, "TorvikIME ready on the bus")
        return self.program_pid()

    # ---- X ------------------------------------------------------------------------------------

    def xdotool(self, *args, timeout=20):
        # A search walks every window, and one that closes during the walk (another test
        # program's, a panel's) fails the whole search with BadWindow: that search is made again.
        for _ in range(3):
            result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                    text=True, timeout=timeout, check=False)
            if not (args and args[0] == "search" and "BadWindow" in result.stderr):
                break
        if result.returncode != 0:
            raise DesktopError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout.strip()

    def open_field(self, kind, password=False, composing=True, extra_args=(), gtk_im="fcitx5"):
        """Opens a Qt ('qt') or GTK ('gtk') field, waits for its window and focuses it; with
        `composing`, also until keys typed there reach TorvikIME (wait_for_input_method). A GTK
        field talks to fcitx5 through `gtk_im` ("xim": the X input method, without surrounding
        text)."""
        self.counter += 1
        title = f"torvik-{kind}-{self.counter}"
        report = os.path.join(self.folder, f"{title}.json")
        env = dict(self.env)
        if kind == "qt":
            env["QT_IM_MODULE"] = "fcitx5"
            command = [self.textwindow]
        else:
            env["GTK_IM_MODULE"] = gtk_im
            command = ["/usr/bin/python3", os.path.join(HERE, "gtk_entry.py")]
        command += ["--title", title, "--report", report] + (["--password"] if password else [])
        command += list(extra_args)
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        field = Field(self, kind, title, process, report)
        self.fields.append(field)
        # The visible window only: Qt also maps a hidden 1x1 group leader with the same name.
        field.window = self.xdotool("search", "--sync", "--onlyvisible", "--name",
                                    f"^{title}$").split()[0]
        field.focus()
        wait_until(lambda: field.state()["text"] is not None, 10, f"{title} reporting")
        if composing:
            field.wait_for_input_method()
        return field

    def screenshot(self, path, settle=5.0):
        """Writes the screen once two grabs 0.25 s apart show the same pixels (at most `settle`
        seconds): the letters show at once but the bar follows on the paced road, and a loaded
        machine would otherwise catch the bar a keystroke behind the field."""
        def grab():
            return subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                                  env=self.env, check=True, timeout=30,
                                  capture_output=True).stdout
        deadline = time.monotonic() + settle
        previous = grab()
        while time.monotonic() < deadline:
            time.sleep(0.25)
            current = grab()
            if current == previous:
                break
            previous = current
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       timeout=30)

    # ---- tear-down ----------------------------------------------------------------------------

    def __exit__(self, *exc):
        if self in RUNNING_DESKTOPS:
            RUNNING_DESKTOPS.remove(self)
        for field in self.fields:
            field.close()
        # fcitx5 first: on SIGTERM its addon asks the program it started to stop.
        for process in reversed(self.processes):
            stop_process(process, 10)
        if self.env:
            pid = None
            try:
                pid = self.program_pid()
            except Exception:  # noqa: BLE001 (the bus may be gone with its last client)
                pid = None
            if pid:
                os.kill(pid, signal.SIGKILL)
        if self.own_folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False


SAMPLES = [
    ("nihao", "你好"),
    ("zhongguo", "中国"),
    ("jintiantianqihenhao", "今天天气很好"),
    ("women yiqi qu chifan", "我们一起去吃饭"),
]


def main():
    import argparse  # noqa: PLC0415
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--prefix", required=True, help="where TorvikIME is installed")
    parser.add_argument("--textwindow", required=True, help="the torvik-textwindow program")
    parser.add_argument("--screenshot", default="desktop.png")
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    with Desktop(args.prefix, args.textwindow, folder=args.keep) as desktop:
        started = time.monotonic()
        field = desktop.open_field("qt", composing=False)
        desktop.wait_for_program()
        field.wait_for_input_method()
        print(f"TorvikIME started by fcitx5 and ready in {time.monotonic() - started:.2f} s")
        for letters, _expected in SAMPLES:
            before = field.text()
            for word in letters.split(" "):
                field.type(word)
                field.key("space")
            field.wait_for(preedit="", seconds=10)
            wait_until(lambda before=before: field.text() != before, 10, "a commit")
            print(f"{letters:<24} -> {field.text()[len(before):]}")
        # The screenshot shows a composition in progress, its preedit in the field.
        field.type("zaijian")
        composing = wait_until(
            lambda: (p := field.preedit()) and p.replace("'", "").replace(" ", "") == "zaijian"
            and p, 10, "the preedit of every letter")
        desktop.screenshot(args.screenshot)
        print(f"{'zaijian':<24} -> preedit {composing} (not committed)")
        print(f"field: {field.text()}")
        print(f"screenshot: {os.path.abspath(args.screenshot)}")
        field.key("Escape")
        return 0 if field.text() == "".join(expected for _l, expected in SAMPLES) else 1

if __name__ == "__main__":
    sys.exit(main())
