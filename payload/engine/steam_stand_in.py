"""Development payload: a stand-in for the setup engine's Steam operations.

This is NOT Steam and touches no real Steam installation. A stand-in Steam library is a plain
folder named by TARVO_STAND_IN_STEAM_DIR; without it (or when the folder is missing) Steam counts
as not installed. In that folder:
  user.txt        the Steam user's name (default "Player")
  running         present while the stand-in Steam "runs"
  shortcuts.json  the library's non-Steam shortcuts, by name

Environment knobs (for tests and demos):
  TARVO_STAND_IN_STEAM_DIR       the stand-in Steam library folder
  TARVO_STAND_IN_STEAM_OUTDATED  "1": "add" makes a shortcut as an earlier version did (it always
                                 skips the launcher), so the next status reports it outdated
  TARVO_STAND_IN_STEAM_FAIL      "1": "add" and "remove" fail with exit 1 and change nothing
  TARVO_STAND_IN_STEAM_MS        pause in milliseconds before a change (default 0)
"""

import json
import os
import time

NOTE = "development payload stand-in, not Steam"
SHORTCUT = "Tarvo Recompiled"


def _read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
        return value if isinstance(value, dict) else {}
    except (OSError, ValueError):
        return {}


def _write_json(path, value):
    tmp = path + ".new"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2)
        f.write("\n")
    os.replace(tmp, path)


class Library:
    def __init__(self, root):
        self.root = root
        self.shortcuts_path = os.path.join(root, "shortcuts.json")
        self.running_path = os.path.join(root, "running")

    def user(self):
        try:
            with open(os.path.join(self.root, "user.txt"), encoding="utf-8") as f:
                return f.read().strip() or "Player"
        except OSError:
            return "Player"

    def running(self):
        return os.path.exists(self.running_path)

    def shortcuts(self):
        return _read_json(self.shortcuts_path)

    def shortcut(self):
        entry = self.shortcuts().get(SHORTCUT)
        return entry if isinstance(entry, dict) else None


def _answer(path, library, message, details=""):
    value = {"steam": "", "user": "", "running": "false", "added": "false", "outdated": "false",
             "message": message}
    if library is not None:
        entry = library.shortcut()
        value.update({
            "steam": library.root,
            "user": library.user(),
            "running": "true" if library.running() else "false",
            "added": "true" if entry else "false",
            "outdated": "true" if entry and entry.get("skips_launcher") else "false",
        })
    if details:
        value["details"] = details
    _write_json(path, value)


def _change(library, options, operation):
    """Adds or removes the shortcut and its record; returns the result text."""
    pause = int(os.environ.get("TARVO_STAND_IN_STEAM_MS", "0") or "0") / 1000.0
    if pause:
        time.sleep(pause)
    shortcuts = library.shortcuts()
    record = options["--steam-record"]
    if operation == "add":
        outdated = os.environ.get("TARVO_STAND_IN_STEAM_OUTDATED") == "1"
        shortcuts[SHORTCUT] = {"program": options.get("--app-program", ""),
                               "install": options.get("--install-dir", ""),
                               "skips_launcher": outdated, "note": NOTE}
        _write_json(library.shortcuts_path, shortcuts)
        os.makedirs(os.path.dirname(record) or ".", exist_ok=True)
        _write_json(record, {"library": library.root, "shortcut": SHORTCUT, "note": NOTE})
        return "Added to %s's stand-in Steam library (%s)." % (library.user(), NOTE)
    shortcuts.pop(SHORTCUT, None)
    _write_json(library.shortcuts_path, shortcuts)
    try:
        os.remove(record)
    except FileNotFoundError:
        pass
    return "Removed from %s's stand-in Steam library (%s)." % (library.user(), NOTE)


def steam_operation(run):
    o = run.options
    operation = o["--steam"]
    result = o.get("--steam-result")
    if not result or "--steam-record" not in o or operation not in ("status", "add", "remove"):
        run.log("Steam: unknown operation or missing --steam-result/--steam-record (%s)" % NOTE)
        return 2
    root = os.environ.get("TARVO_STAND_IN_STEAM_DIR", "")
    library = Library(root) if root and os.path.isdir(root) else None
    if library is None:
        _answer(result, None, "Steam is not installed on this computer (%s)." % NOTE)
        return 0 if operation == "status" else 1
    if operation == "status":
        _answer(result, library, "")
        return 0
    if library.running() and not o.get("--close-steam"):
        _answer(result, library, "Steam is running (%s)." % NOTE)
        return 4
    if os.environ.get("TARVO_STAND_IN_STEAM_FAIL") == "1":
        _answer(result, library, "The stand-in Steam library was not changed (test knob of the %s)." % NOTE)
        return 1
    restart = False
    if o.get("--close-steam") and library.running():
        os.remove(library.running_path)  # "closes" Steam
        restart = True
    text = _change(library, o, operation)
    if restart:
        with open(library.running_path, "w", encoding="utf-8") as f:
            f.write("started again by the %s\n" % NOTE)
        text += " Steam was closed and started again."
    _answer(result, library, text, text)
    run.log("Steam %s: %s" % (operation, text))
    return 0
