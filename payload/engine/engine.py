#!/usr/bin/env python3
"""Development payload: a stand-in for the setup engine.

This is NOT the setup engine and it never builds the game. It speaks the engine's command lines,
status file, cancel file, log step markers and exit statuses, so the launcher can be developed and
tested without the platform's payload. On success it installs a small stand-in program where the
built game would go. Its game operations reach no network.

Environment knobs (for tests and demos):
  TARVO_STAND_IN_STEP_MS    pause per step in milliseconds (default 300)
  TARVO_STAND_IN_FAIL_STEP  index of the step (0-7) at which to stop
  TARVO_STAND_IN_FAIL_EXIT  exit status when stopping there (default 1)
  TARVO_STAND_IN_UNINSTALL_EXIT  exit status of "--uninstall", which then removes nothing
The Steam operations are real: steam_shortcut.py changes the Steam library found below HOME. The
app update (app_update.py) is real too: it asks the project's release service and downloads from it.
"""

import json
import os
import shutil
import sys
import time

import app_update
import steam_shortcut

NOTE = "development payload stand-in, not the game"

# The launcher's step list follows lines that begin with these markers.
STEPS = [
    ("Preparing verified release source", "Prepare the setup files"),
    ("Verifying and preparing your dump", "Check your game files"),
    ("Checking build tools", "Check the build tools"),
    ("Analysis of the game code", "Prepare game code"),
    ("Lift the translated code", "Prepare the build"),
    ("Build ", "Build the game"),
    ("Upscaling HD textures", "Upscaled Original Textures"),
    ("Activating the verified installation", "Finish setup"),
]


class Stopped(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


def parse(argv):
    """Options as name -> value (flags map to True). Unknown options are refused."""
    flags = {"--bundled-only", "--hd-textures", "--no-shortcuts", "--uninstall", "--close-steam"}
    valued = {"--payload", "--operation", "--install-dir", "--data-dir", "--status-file", "--cancel-file",
              "--log", "--dump", "--steam", "--app-program", "--steam-record", "--steam-result",
              "--check-app-update", "--stage-app", "--stage-dir"}
    options = {}
    i = 0
    while i < len(argv):
        name = argv[i]
        if name in flags:
            options[name] = True
        elif name in valued and i + 1 < len(argv):
            options[name] = argv[i + 1]
            i += 1
        else:
            raise SystemExit("stand-in engine: unknown option " + repr(name))
        i += 1
    return options


class Run:
    def __init__(self, options):
        self.options = options
        self.log_path = options.get("--log")
        self.status_path = options.get("--status-file")
        self.cancel_path = options.get("--cancel-file")
        self.pause = int(os.environ.get("TARVO_STAND_IN_STEP_MS", "300")) / 1000.0
        fail = os.environ.get("TARVO_STAND_IN_FAIL_STEP", "")
        self.fail_step = int(fail) if fail.strip() else None
        self.fail_exit = int(os.environ.get("TARVO_STAND_IN_FAIL_EXIT", "1"))

    def log(self, line):
        print("[ENGINE] " + line, file=sys.stderr, flush=True)
        if self.log_path:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def status(self, text):
        if not self.status_path:
            return
        tmp = self.status_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text + "\n")
        os.replace(tmp, self.status_path)

    def check_cancel(self):
        if self.cancel_path and os.path.exists(self.cancel_path):
            self.log("Cancelled at the user's request (" + NOTE + ")")
            self.status("Cancelled")
            raise Stopped(6)

    def step(self, index, line):
        self.check_cancel()
        marker, title = STEPS[index]
        self.status("Step %d of 8: %s (%s)" % (index + 1, title, NOTE))
        self.log(line)
        time.sleep(self.pause)
        if self.fail_step == index:
            self.log("Stopped at step %d with exit status %d (test knob of the %s)"
                     % (index, self.fail_exit, NOTE))
            self.status("Stopped: %s failed" % title)
            raise Stopped(self.fail_exit)


def manifest(payload):
    try:
        with open(os.path.join(payload, "manifest.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def dump_is_usable(dump):
    if os.path.isfile(dump):
        return os.path.getsize(dump) > 0
    return os.path.isfile(os.path.join(dump, "default.xbe"))


def write_json(path, value):
    tmp = path + ".new"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2)
        f.write("\n")
    os.replace(tmp, path)


def game_operation(run):
    o = run.options
    payload = o["--payload"]
    operation = o.get("--operation", "")
    if operation not in ("install", "repair", "rebuild", "update"):
        run.log("Unknown operation " + repr(operation))
        return 2
    install = o["--install-dir"]
    data = o["--data-dir"]
    dump = o.get("--dump", "")
    hd = o.get("--hd-textures", False)
    # The launcher's list of the data folder's own entries (app/locations.h) names this file.
    state_file = os.path.join(data, "extraction-state.json")

    run.log("Development payload: this stand-in engine builds a stand-in program, never the game.")
    run.step(0, "Preparing verified release source (%s)" % NOTE)

    if os.path.isfile(state_file) and not dump:
        run.step(1, "Verified extraction reused from %s (%s)" % (state_file, NOTE))
    else:
        run.step(1, "Verifying and preparing your dump %s (%s)" % (dump, NOTE))
        if not dump or not dump_is_usable(dump):
            run.log("The dump was not found or holds no default.xbe: " + repr(dump))
            run.status("Stopped: the dump could not be used")
            return 1
        os.makedirs(data, exist_ok=True)
        write_json(state_file, {"dump": dump, "note": NOTE})

    run.step(2, "Checking build tools (%s)" % NOTE)
    run.step(3, "Analysis of the game code (%s)" % NOTE)
    run.step(4, "Lift the translated code (%s)" % NOTE)
    run.step(5, "Build 1/1 stand-in program (%s)" % NOTE)
    if hd:
        run.step(6, "Upscaling HD textures (%s: no textures are made)" % NOTE)

    transaction = os.path.join(install, ".setup-transaction")
    os.makedirs(install, exist_ok=True)
    with open(transaction, "w", encoding="utf-8") as f:
        f.write(operation + "\n")
    run.step(7, "Activating the verified installation (%s)" % NOTE)

    game_dir = os.path.join(install, "game")
    os.makedirs(game_dir, exist_ok=True)
    os.makedirs(data, exist_ok=True)
    program = os.path.join(game_dir, "tarvo-kelmar")
    shutil.copyfile(os.path.join(payload, "engine", "stand-in-game"), program + ".new")
    os.chmod(program + ".new", 0o755)
    os.replace(program + ".new", program)
    info = manifest(payload)
    write_json(os.path.join(install, "installed.json"), {
        "data": data,
        "source": game_dir,
        "executable": program,
        "version": info.get("version", ""),
        "source_commit": info.get("source_commit", ""),
        "hd_textures": bool(hd),
        "note": NOTE,
    })
    os.remove(transaction)
    run.log("Setup complete (%s)" % NOTE)
    run.status("Setup complete (%s)" % NOTE)
    return 0


def uninstall(run):
    """Removes what game_operation made in the installation folder, nothing else."""
    install = run.options["--install-dir"]
    run.log("Removing the stand-in installation in %s (%s)" % (install, NOTE))
    knob = os.environ.get("TARVO_STAND_IN_UNINSTALL_EXIT", "").strip()
    if knob and knob != "0":
        run.log("Uninstall stopped with exit status %s (test knob of the %s)" % (knob, NOTE))
        return int(knob)
    for name in ("installed.json", ".setup-transaction"):
        try:
            os.remove(os.path.join(install, name))
        except FileNotFoundError:
            pass
    shutil.rmtree(os.path.join(install, "game"), ignore_errors=True)
    try:
        os.rmdir(install)  # only when nothing else is left in it
    except OSError:
        pass
    run.log("Uninstall complete (%s)" % NOTE)
    return 0


def main(argv):
    options = parse(argv)
    if "--payload" not in options:
        print("stand-in engine: --payload is required", file=sys.stderr)
        return 2
    run = Run(options)
    try:
        if options.get("--uninstall"):
            return uninstall(run)
        if "--steam" in options:
            return steam_shortcut.steam_operation(run)
        if "--operation" in options:
            return game_operation(run)
        if "--check-app-update" in options:
            return app_update.check_app_update(run)
        if "--stage-app" in options:
            return app_update.stage_app(run)
        run.log("This operation is not offered by the development payload (%s)" % NOTE)
        return 2
    except Stopped as stop:
        return stop.status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
