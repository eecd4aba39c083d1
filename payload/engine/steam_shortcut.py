"""The setup engine's Steam operations: status, add and remove the game's non-Steam shortcut.

The shortcut lives in userdata/<account id>/config/shortcuts.vdf of the Steam found below HOME
(steam_install). The file is read whole; only our entry is added, changed or removed, every other
entry and every key we do not know keeps its bytes, and the entries are numbered "0", "1", ... in
order as Steam numbers them. The previous file is kept as shortcuts.vdf.bak. The artwork goes into
userdata/<id>/config/grid/ under the names Steam gives it from the shortcut's app id.

Steam rewrites shortcuts.vdf from memory when it exits, so a change needs Steam closed: a running
Steam gives exit 4 unless --close-steam was given, which closes it, changes the file and starts
it again.

The record (--steam-record) keeps what was made (Steam root, account, app id, files), so status
and remove find the entry even after the user renamed it. The answer (--steam-result) is the flat
JSON object the launcher reads: steam, user, running, added, outdated, message, details.
"""

import json
import os
import tempfile
import zlib

import steam_install
import steam_vdf
from steam_install import SteamError

APP_NAME = "Tarvo Recompiled"
ART_DIR = "steam-art"
# Artwork files in the payload's art folder -> the name Steam looks for in grid/, from the app id.
ARTWORK = [("portrait.png", "%dp.png"), ("capsule.png", "%d.png"), ("hero.png", "%d_hero.png"),
           ("logo.png", "%d_logo.png"), ("icon.png", "%d_icon.png")]

EXIT_OK, EXIT_FAILED, EXIT_STEAM_RUNNING = 0, 1, 4


def app_id(exe, name):
    """The 32-bit id Steam gives a non-Steam shortcut: CRC-32 of Exe and AppName, top bit set."""
    return (zlib.crc32((exe + name).encode("utf-8")) & 0xFFFFFFFF) | 0x80000000


def signed32(number):
    return number - (1 << 32) if number >= 1 << 31 else number


def quoted(path):
    return '"%s"' % path


def same_program(exe, other):
    """Steam writes Exe quoted; a hand-edited one may lack the quotes."""
    return exe is not None and other is not None and exe.strip('"') == other.strip('"')


# ---- files -------------------------------------------------------------------------------------

def write_durably(path, data, mode=None):
    """Writes a sibling temporary file, flushes it to disk and renames it over `path`."""
    folder = os.path.dirname(path)
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        if mode is not None:
            os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise
    dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(dir_fd)
    finally:
        os.close(dir_fd)


def read_record(path):
    try:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
        return value if isinstance(value, dict) else {}
    except (OSError, ValueError):
        return {}


def write_json(path, value):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    write_durably(path, (json.dumps(value, indent=2) + "\n").encode("utf-8"))


class Shortcuts:
    """A user's shortcuts.vdf: the file's top-level entries and the "shortcuts" map in them."""

    def __init__(self, path):
        self.path = path
        try:
            with open(path, "rb") as f:
                self.original = f.read()
        except FileNotFoundError:
            self.original = None
        except OSError as e:
            raise SteamError("Steam's list of non-Steam games could not be read (%s): %s" % (e.strerror, path))
        if not self.original:  # missing or empty: Steam starts such a file afresh
            self.top = [steam_vdf.Entry(steam_vdf.MAP, b"shortcuts", [])]
        else:
            try:
                self.top = steam_vdf.read_binary(self.original)
            except steam_vdf.Damaged as e:
                raise SteamError("Steam's list of non-Steam games is damaged (%s), so it was left as it is: %s"
                                 % (e, path))
        found = steam_vdf.find(self.top, "shortcuts")
        if found is None or found.kind != steam_vdf.MAP:
            raise SteamError("Steam's list of non-Steam games holds no shortcuts, so it was left as it is: " + path)
        self.entries = found.value

    def games(self):
        return [e for e in self.entries if e.kind == steam_vdf.MAP]

    def find_ours(self, record_id, exe):
        """Our entry: the one with the recorded app id, else the one that starts `exe`."""
        games = self.games()
        if record_id is not None:
            for e in games:
                value = steam_vdf.int_of(e.value, "appid")
                if value is not None and value & 0xFFFFFFFF == record_id:
                    return e
        for e in games:
            if same_program(steam_vdf.text_of(e.value, "Exe"), exe):
                return e
        return None

    def renumber(self):
        for number, e in enumerate(self.games()):
            e.key = str(number).encode("ascii")

    def save(self):
        """Keeps the previous file as .bak, then writes the new one in its place."""
        self.renumber()
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        mode = 0o644
        if self.original is not None:
            mode = os.stat(self.path).st_mode & 0o777
            write_durably(self.path + ".bak", self.original, mode)
        write_durably(self.path, steam_vdf.write_binary(self.top), mode)


def set_key(entries, make):
    """Puts the entry `make` into `entries`: in place of the key of that name (keeping its
    spelling and position), else at the end."""
    old = steam_vdf.find(entries, make.name)
    if old is None:
        entries.append(make)
    else:
        old.kind, old.value = make.kind, make.value


def new_entry(fields):
    """A shortcut with every key Steam writes for one it makes itself, in Steam's order."""
    e = steam_vdf
    return [e.int32("appid", fields["appid"]), e.string("AppName", fields["AppName"]),
            e.string("Exe", fields["Exe"]), e.string("StartDir", fields["StartDir"]),
            e.string("icon", fields["icon"]), e.string("ShortcutPath", ""),
            e.string("LaunchOptions", ""), e.int32("IsHidden", 0), e.int32("AllowDesktopConfig", 1),
            e.int32("AllowOverlay", 1), e.int32("OpenVR", 0), e.int32("Devkit", 0),
            e.string("DevkitGameID", ""), e.int32("DevkitOverrideAppID", 0), e.int32("LastPlayTime", 0),
            e.string("FlatpakAppID", ""), steam_vdf.Entry(steam_vdf.MAP, b"tags", [])]


# ---- the operation -----------------------------------------------------------------------------

class Target:
    """The Steam, the user and the files an operation works on."""

    def __init__(self, install, user, record):
        self.install, self.user = install, user
        self.config = install.path("userdata", str(user.account_id), "config")
        self.shortcuts_path = os.path.join(self.config, "shortcuts.vdf")
        self.grid = os.path.join(self.config, "grid")
        recorded = record.get("appid")
        same_place = (record.get("steam") == install.root and record.get("account") == user.account_id)
        self.record_id = recorded if same_place and isinstance(recorded, int) else None

    def possessive(self):
        return "%s's" % self.user.name if self.user.name else "your"

    def art_paths(self, appid):
        return [os.path.join(self.grid, pattern % appid) for _, pattern in ARTWORK]


def find_target(record):
    """The Steam and user to work on: the recorded ones while they still exist, else the Steam
    used most recently and its current user. Returns (install, target or None)."""
    found = steam_install.installs()
    for install in found:
        if record.get("steam") == install.root and isinstance(record.get("account"), int):
            user = steam_install.user_by_id(install, record["account"])
            if user is not None:
                return install, Target(install, user, record)
    install = steam_install.most_recent(found)
    if install is None:
        return None, None
    user = steam_install.current_user(install)
    return install, (Target(install, user, record) if user else None)


def entry_state(entry, exe):
    """(added, outdated): a shortcut that does not start this app (an earlier one started the
    game itself, skipping the launcher) is outdated."""
    if entry is None:
        return False, False
    return True, not same_program(steam_vdf.text_of(entry.value, "Exe"), exe)


def install_artwork(payload, target, appid, log):
    """Copies the payload's images into grid/ where none is there yet (the user's own art stays).
    Missing art is logged: the shortcut works without it."""
    os.makedirs(target.grid, exist_ok=True)
    for (source, _), path in zip(ARTWORK, target.art_paths(appid)):
        if os.path.exists(path):
            continue
        try:
            with open(os.path.join(payload, "engine", ART_DIR, source), "rb") as f:
                write_durably(path, f.read(), 0o644)
        except OSError as e:
            log("Steam: artwork %s not installed (%s)" % (path, e.strerror))


def remove_artwork(target, appid):
    for path in target.art_paths(appid):
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def add_shortcut(shortcuts, target, exe, payload, log):
    """Adds our entry or brings it up to date; returns (appid, text)."""
    start_dir = quoted(os.path.dirname(exe[1:-1]))
    entry = shortcuts.find_ours(target.record_id, exe)
    if entry is None:
        appid = app_id(exe, APP_NAME)
        fields = {"appid": signed32(appid), "AppName": APP_NAME, "Exe": exe, "StartDir": start_dir,
                  "icon": target.art_paths(appid)[4]}
        shortcuts.entries.append(steam_vdf.Entry(steam_vdf.MAP, b"", new_entry(fields)))
        text = "Added to %s Steam library." % target.possessive()
    else:
        # A name the user gave the shortcut stays; the id follows it and the program as Steam's does.
        name = steam_vdf.text_of(entry.value, "AppName") or APP_NAME
        old = steam_vdf.int_of(entry.value, "appid")
        appid = app_id(exe, name)
        if old is not None and old & 0xFFFFFFFF != appid:
            remove_artwork(target, old & 0xFFFFFFFF)
        for made in (steam_vdf.int32("appid", signed32(appid)), steam_vdf.string("Exe", exe),
                     steam_vdf.string("StartDir", start_dir), steam_vdf.string("icon", target.art_paths(appid)[4]),
                     steam_vdf.int32("AllowOverlay", 1), steam_vdf.int32("AllowDesktopConfig", 1)):
            set_key(entry.value, made)
        text = "Updated the shortcut in %s Steam library." % target.possessive()
    shortcuts.save()
    install_artwork(payload, target, appid, log)
    return appid, text


def remove_shortcut(shortcuts, target, exe):
    entry = shortcuts.find_ours(target.record_id, exe)
    if entry is None:
        return "The game was not in %s Steam library." % target.possessive()
    appid = steam_vdf.int_of(entry.value, "appid")
    shortcuts.entries.remove(entry)
    shortcuts.save()
    if appid is not None:
        remove_artwork(target, appid & 0xFFFFFFFF)
    return "Removed from %s Steam library." % target.possessive()


class Answer:
    def __init__(self, path):
        self.path = path
        self.value = {"steam": "", "user": "", "running": "false", "added": "false", "outdated": "false",
                      "message": ""}

    def set(self, **flags):
        for key, value in flags.items():
            self.value[key] = ("true" if value else "false") if isinstance(value, bool) else value

    def write(self):
        write_json(self.path, self.value)


def steam_operation(run):
    o = run.options
    operation, result, record_path = o["--steam"], o.get("--steam-result"), o.get("--steam-record")
    if not result or not record_path or operation not in ("status", "add", "remove") \
            or not o.get("--app-program"):
        run.log("Steam: unknown operation or missing --steam-result/--steam-record/--app-program")
        return 2
    answer = Answer(result)
    try:
        status = _operate(run, operation, record_path, answer)
    except (SteamError, OSError) as e:
        text = str(e) if isinstance(e, SteamError) else \
            "Steam's files could not be changed (%s): %s" % (e.strerror, e.filename)
        answer.set(message=text)
        status = EXIT_FAILED
    run.log("Steam %s: exit %d; %s" % (operation, status, answer.value["message"]))
    answer.write()
    return status


def _operate(run, operation, record_path, answer):
    record = read_record(record_path)
    exe = quoted(os.path.abspath(run.options["--app-program"]))
    install, target = find_target(record)
    if install is None:
        answer.set(message="Steam is not installed on this computer.")
        return EXIT_OK if operation == "status" else EXIT_FAILED
    answer.set(steam=install.root)
    pids = steam_install.running_pids(install)
    answer.set(running=bool(pids))
    if target is None:
        answer.set(message="No one has signed in to Steam on this computer yet. Start Steam and sign in first.")
        return EXIT_OK if operation == "status" else EXIT_FAILED
    answer.set(user=target.user.name)

    # Read (and refuse a damaged file) before asking anything of a running Steam.
    shortcuts = Shortcuts(target.shortcuts_path)
    added, outdated = entry_state(shortcuts.find_ours(target.record_id, exe), exe)
    answer.set(added=added, outdated=outdated)
    if operation == "status" or (operation == "remove" and not added):
        if operation == "remove":
            _forget(record_path)
            answer.set(message="The game was not in %s Steam library." % target.possessive())
        return EXIT_OK
    if pids and not run.options.get("--close-steam"):
        answer.set(message="Steam is running.")
        return EXIT_STEAM_RUNNING

    if pids:
        steam_install.shut_down(install, pids, run.log)
    try:
        # Steam wrote the file as it exited: what it holds now is what to change.
        shortcuts = Shortcuts(target.shortcuts_path)
        text = _change(run, operation, shortcuts, target, record_path, exe)
    finally:
        if pids and steam_install.start_again(install, run.log):
            answer.set(running=True)
    added = operation == "add"
    answer.set(added=added, outdated=False, message=text,
               details=text + (" Steam was closed and started again." if pids else ""))
    return EXIT_OK


def _change(run, operation, shortcuts, target, record_path, exe):
    if operation == "remove":
        text = remove_shortcut(shortcuts, target, exe)
        _forget(record_path)
        return text
    appid, text = add_shortcut(shortcuts, target, exe, run.options["--payload"], run.log)
    write_json(record_path, {
        "steam": target.install.root, "kind": target.install.kind, "account": target.user.account_id,
        "appid": appid, "launch_id": str((appid << 32) | 0x02000000), "exe": exe,
        "shortcuts": target.shortcuts_path, "artwork": target.art_paths(appid),
        "install_dir": run.options.get("--install-dir", ""),
    })
    return text


def _forget(record_path):
    try:
        os.remove(record_path)
    except FileNotFoundError:
        pass
