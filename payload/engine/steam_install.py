"""Where the user's Steam is, who uses it, and whether it runs.

Steam is looked for only below HOME, in the places its Linux packages put it: the native install
(~/.local/share/Steam, often reached through the ~/.steam/steam link), the Flatpak one and the Snap
one. When several exist, the one used most recently wins. Its user comes from
config/loginusers.vdf: the entry marked MostRecent, else the one with the newest Timestamp.

A running Steam is found through its pid file (checked against /proc) and, for the Flatpak, the
sandbox's instance record. Closing asks Steam itself ("steam -shutdown") and waits, bounded, for
the process to end; starting it again is detached and silent.
"""

import glob
import os
import shutil
import subprocess
import time

import steam_vdf

FLATPAK_ID = "com.valvesoftware.Steam"
ACCOUNT_BASE = 76561197960265728  # 64-bit ids of individual accounts start here

# Longest wait for Steam to exit after "-shutdown"; tests shorten it.
SHUTDOWN_WAIT_ENV = "TARVO_STEAM_SHUTDOWN_WAIT_MS"
SHUTDOWN_WAIT_MS = 60000


class SteamError(Exception):
    """A failure whose text is the one-line answer for the user."""


class Install:
    """One Steam root: its folder, how Steam was packaged ("native", "flatpak", "snap") and home."""

    def __init__(self, root, kind, home):
        self.root, self.kind, self.home = root, kind, home

    def path(self, *parts):
        return os.path.join(self.root, *parts)


def home_dir():
    return os.environ.get("HOME", "")


def _candidates(home):
    flatpak = os.path.join(home, ".var/app", FLATPAK_ID)
    snap = os.path.join(home, "snap/steam/common")
    return [
        (os.path.join(home, ".steam/steam"), "native", home),
        (os.path.join(home, ".local/share/Steam"), "native", home),
        (os.path.join(flatpak, ".local/share/Steam"), "flatpak", flatpak),
        (os.path.join(snap, ".local/share/Steam"), "snap", snap),
    ]


def _looks_like_steam(root):
    return any(os.path.exists(os.path.join(root, name)) for name in ("config", "userdata", "steam.sh"))


def installs():
    """Every Steam root below HOME, each once (the ~/.steam/steam link names the native one)."""
    home = home_dir()
    if not home:
        return []
    found, seen = [], set()
    for root, kind, own_home in _candidates(home):
        if not os.path.isdir(root) or not _looks_like_steam(root):
            continue
        real = os.path.realpath(root)
        if real in seen:
            continue
        seen.add(real)
        found.append(Install(real, kind, own_home))
    return found


def last_used(install):
    """When this Steam last wrote its user files: the newest of its login list and user configs."""
    paths = [install.path("config/loginusers.vdf"), install.path("config/config.vdf")]
    paths += glob.glob(install.path("userdata/*/config/localconfig.vdf"))
    times = [0.0]
    for p in paths:
        try:
            times.append(os.stat(p).st_mtime)
        except OSError:
            pass
    return max(times)


def most_recent(found):
    return max(found, key=last_used) if found else None


class User:
    def __init__(self, account_id, name):
        self.account_id, self.name = account_id, name


def users(install):
    """The accounts of config/loginusers.vdf as (User, most_recent, timestamp); raises SteamError."""
    path = install.path("config/loginusers.vdf")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            tree = steam_vdf.read_text(f.read())
    except FileNotFoundError:
        return []
    except OSError as e:
        raise SteamError("Steam's list of users could not be read (%s): %s" % (e.strerror, path))
    except steam_vdf.Damaged as e:
        raise SteamError("Steam's list of users is damaged (%s): %s" % (e, path))
    result = []
    for key, entry in (steam_vdf.get(tree, "users") or {}).items():
        if not isinstance(entry, dict) or not key.isdigit():
            continue
        account_id = int(key) - ACCOUNT_BASE
        if not 0 < account_id < 2 ** 32:
            continue
        name = steam_vdf.get(entry, "PersonaName") or steam_vdf.get(entry, "AccountName") or ""
        stamp = steam_vdf.get(entry, "Timestamp") or "0"
        result.append((User(account_id, name if isinstance(name, str) else ""),
                       steam_vdf.get(entry, "MostRecent") == "1",
                       int(stamp) if isinstance(stamp, str) and stamp.isdigit() else 0))
    return result


def current_user(install):
    """The account that signed in last, or None."""
    accounts = users(install)
    if not accounts:
        return None
    marked = [a for a in accounts if a[1]]
    return (marked[0] if marked else max(accounts, key=lambda a: a[2]))[0]


def user_by_id(install, account_id):
    for user, _, _ in users(install):
        if user.account_id == account_id:
            return user
    return None


# ---- a running Steam ---------------------------------------------------------------------------

def _alive(pid):
    """The process exists and has not ended (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid, encoding="latin-1") as f:
            stat = f.read()
    except OSError:
        return False
    state = stat[stat.rfind(")") + 2:][:1]
    return state not in ("Z", "X", "")


def _is_steam(pid):
    """The process calls itself steam (a pid file can outlive Steam and its number be reused)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
        with open("/proc/%d/comm" % pid, "rb") as f:
            comm = f.read().strip()
    except OSError:
        return False
    names = [comm] + [os.path.basename(a) for a in argv[:2]]
    return any(b"steam" in n.lower() for n in names)


def _pid_from(path):
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            text = f.read().strip()
    except OSError:
        return None
    return int(text) if text.isdigit() and int(text) > 0 else None


def _flatpak_instances():
    runtime = os.environ.get("XDG_RUNTIME_DIR") or "/run/user/%d" % os.getuid()
    for info in glob.glob(os.path.join(runtime, ".flatpak/*/info")):
        try:
            with open(info, encoding="utf-8", errors="replace") as f:
                if ("name=" + FLATPAK_ID) not in f.read().split():
                    continue
        except OSError:
            continue
        pid = _pid_from(os.path.join(os.path.dirname(info), "pid"))
        if pid:
            yield pid


def running_pids(install):
    """Process ids of this Steam that are running now."""
    if install.kind == "flatpak":
        candidates = list(_flatpak_instances())
        return [p for p in candidates if _alive(p)]
    pid = _pid_from(os.path.join(install.home, ".steam/steam.pid"))
    return [pid] if pid and _alive(pid) and _is_steam(pid) else []


def _steam_command(install, argument):
    if install.kind == "flatpak":
        program, argv = "flatpak", ["run", FLATPAK_ID, argument]
    elif install.kind == "snap":
        program, argv = "snap", ["run", "steam", argument]
    else:
        program, argv = "steam", [argument]
    path = shutil.which(program)
    if not path:
        raise SteamError("the program %s was not found to %s Steam"
                         % (program, "close" if argument == "-shutdown" else "start"))
    return [path] + argv


def _detached(argv):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True)


def shut_down(install, pids, log):
    """Asks Steam to exit and waits for `pids` to end; raises SteamError after the bound."""
    argv = _steam_command(install, "-shutdown")
    log("Steam: asking Steam to close: " + " ".join(argv))
    asker = _detached(argv)
    wait_ms = int(os.environ.get(SHUTDOWN_WAIT_ENV, "") or SHUTDOWN_WAIT_MS)
    deadline = time.monotonic() + wait_ms / 1000.0
    while any(_alive(p) for p in pids):
        asker.poll()
        if time.monotonic() >= deadline:
            seconds = max(1, round(wait_ms / 1000.0))
            raise SteamError("Steam did not close within %d second%s. Close it yourself and try again"
                             % (seconds, "" if seconds == 1 else "s"))
        time.sleep(0.1)
    asker.poll()


def start_again(install, log):
    """Starts Steam in the background without its window; failures are logged, not raised."""
    try:
        argv = _steam_command(install, "-silent")
        _detached(argv)
        log("Steam: started again: " + " ".join(argv))
        return True
    except (SteamError, OSError) as e:
        log("Steam: could not be started again: %s" % e)
        return False
