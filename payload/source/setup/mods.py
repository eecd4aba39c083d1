#!/usr/bin/env python3
"""Development payload: a stand-in for the mod helper.

This is NOT the project's mod helper and it reaches no network. It speaks the helper's command
line, progress.ini, view.ini, the cancel file, journal.json and exit statuses, and does the work
on local files: its catalogue is a local folder (catalogue.json and one ZIP per mod version).

Environment knobs (for tests and demos):
  TARVO_MOD_CATALOGUE       the catalogue folder (default: mod-catalogue in the payload folder)
  TARVO_MOD_HELPER_PAUSE_MS pause after every file copied and every step of a change (default 0)
  TARVO_MOD_HELPER_FAIL     an operation name: that operation fails with exit status 1
  TARVO_MOD_HELPER_FAIL_ONCE  the same, only the first time (remembered in the manager folder)
  TARVO_MOD_HELPER_CRASH_AFTER  kill this process (SIGKILL) after that many steps of a change,
                            leaving journal.json behind as a crash would

Every operation that changes files holds an exclusive lock on mod-manager/lock; a second helper
waits up to TARVO_MOD_HELPER_LOCK_WAIT_MS (default 5000) for it, then gives up with a message.

Exit statuses: 0 done, 1 failed, 2 bad command line, 6 cancelled.
"""

import fcntl
import json
import os
import shutil
import signal
import stat
import sys
import tempfile
import time
import zipfile

STAND_IN = "development stand-in mod helper"
OPERATIONS = {"status", "refresh", "check-updates", "install", "remove", "rollback", "recover",
              "install-local", "fighter-enable", "fighter-disable", "fighter-prepare"}
# The operations that only read: they never take the manager lock.
LISTING = {"status", "refresh", "check-updates", "fighter-prepare"}
CHUNK = 65536
LOCK_BUSY = "Another mod helper is changing mods right now. Wait until it has finished, then try again."


class Failure(Exception):
    def __init__(self, message, status=1):
        super().__init__(message)
        self.message = message
        self.status = status


def valid_folder_name(name):
    if not isinstance(name, str) or not name or name in (".", ".."):
        return False
    return all(c.isascii() and (c.isalnum() or c in "-._") for c in name)


def parse(argv):
    if not argv or argv[0] not in OPERATIONS:
        raise Failure("%s: unknown operation %r" % (STAND_IN, argv[0] if argv else ""), 2)
    options = {"operation": argv[0], "capability": [], "prerelease": False}
    valued = {"--data-dir", "--runtime", "--cancel-file", "--capability", "--game-dir", "--id", "--archive",
              "--language-pack"}
    i = 1
    while i < len(argv):
        name = argv[i]
        if name == "--prerelease":
            options["prerelease"] = True
        elif name in valued and i + 1 < len(argv):
            key = name[2:]
            if key == "capability":
                options["capability"].append(argv[i + 1])
            else:
                options[key] = argv[i + 1]
            i += 1
        else:
            raise Failure("%s: unknown option %r" % (STAND_IN, name), 2)
        i += 1
    if "data-dir" not in options:
        raise Failure("%s: --data-dir is required" % STAND_IN, 2)
    return options


def version_key(text):
    parts = text.lstrip("v").split("-", 1)
    numbers = []
    for piece in parts[0].split("."):
        numbers.append(int(piece) if piece.isdigit() else 0)
    while len(numbers) < 3:
        numbers.append(0)
    # A release sorts after its release candidates ("1.1.0-rc1" < "1.1.0").
    return (numbers, 1 if len(parts) == 1 else 0, parts[1] if len(parts) > 1 else "")


def write_whole(path, text):
    # A private sibling name: two helpers may write the same file (view.ini) at once.
    fd, tmp = tempfile.mkstemp(prefix=os.path.basename(path) + ".", suffix=".tmp", dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        if os.path.lexists(tmp):
            os.unlink(tmp)
        raise


def ini_value(text):
    # One line per assignment: a value never carries a line break.
    return str(text).replace("\r", " ").replace("\n", " ")


class Helper:
    def __init__(self, options):
        self.options = options
        self.op = options["operation"]
        self.data = os.path.abspath(options["data-dir"])
        self.mods = os.path.join(self.data, "mods")
        self.manager = os.path.join(self.data, "mod-manager")
        self.state_path = os.path.join(self.manager, "state.json")
        self.journal_path = os.path.join(self.manager, "journal.json")
        self.cancel_path = options.get("cancel-file") or os.path.join(self.manager, "cancel")
        self.pause = int(os.environ.get("TARVO_MOD_HELPER_PAUSE_MS", "0") or "0") / 1000.0
        crash = os.environ.get("TARVO_MOD_HELPER_CRASH_AFTER", "").strip()
        self.crash_after = int(crash) if crash else None
        self.steps = 0
        self.committed = False  # a change was made in this run
        self.lock_fd = None
        default_catalogue = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__)))), "mod-catalogue")
        self.catalogue_dir = os.environ.get("TARVO_MOD_CATALOGUE") or default_catalogue
        if os.path.islink(self.manager):
            raise Failure("%s: refusing a symlinked manager folder" % STAND_IN)
        os.makedirs(self.manager, exist_ok=True)
        os.makedirs(self.mods, exist_ok=True)

    # ---- messages and files the launcher reads ----

    def log(self, line):
        print("[MODS] " + line, file=sys.stderr, flush=True)

    def progress(self, message, done=0, total=0):
        write_whole(os.path.join(self.manager, "progress.ini"),
                    "[progress]\nmessage=%s\ndone=%d\ntotal=%d\n" % (ini_value(message), done, total))

    def cancelled(self):
        return os.path.exists(self.cancel_path)

    def check_cancel(self):
        if self.cancelled():
            raise Failure("Cancelled; the previous installation was kept.", 6)

    def step(self):
        """One step of a change: the pause knob, then the crash knob."""
        if self.pause:
            time.sleep(self.pause)
        self.steps += 1
        if self.crash_after is not None and self.steps >= self.crash_after:
            os.kill(os.getpid(), signal.SIGKILL)

    def load_state(self):
        try:
            with open(self.state_path, encoding="utf-8") as f:
                state = json.load(f)
            return state if isinstance(state, dict) else {}
        except (OSError, ValueError):
            return {}

    def load_catalogue(self):
        """(usable mods, state text). A malformed mod is skipped and counted in the text."""
        path = os.path.join(self.catalogue_dir, "catalogue.json")
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
        except FileNotFoundError:
            return [], "No local catalogue at %s (%s)." % (self.catalogue_dir, STAND_IN)
        except (OSError, ValueError) as e:
            return [], "The local catalogue could not be read: %s (%s)." % (e, STAND_IN)
        listed = data.get("mods", []) if isinstance(data, dict) else []
        listed = listed if isinstance(listed, list) else []
        mods = [m for m in listed if catalogue_mod_ok(m)]
        return mods, skipped_text(len(listed) - len(mods))

    def offered(self, mod):
        """The newest version of a catalogue mod for the chosen channel and this runtime."""
        runtime = version_key(self.options.get("runtime", "0.0.0"))
        best = None
        for v in mod.get("versions", []):
            if not isinstance(v, dict) or "version" not in v:
                continue
            if v.get("channel") == "prerelease" and not self.options["prerelease"]:
                continue
            if v.get("revoked"):
                continue
            if version_key(v.get("runtime", "0.0.0")) > runtime:
                continue
            if best is None or version_key(v["version"]) > version_key(best["version"]):
                best = v
        return best

    def write_view(self, message, catalogue_text=None):
        state = self.load_state()
        lines = ["[manager]", "message=" + ini_value(message)]
        mods, problem = self.load_catalogue()
        lines.append("catalogue=" + ini_value(catalogue_text if catalogue_text is not None else problem))
        for folder in sorted(state):
            info = state[folder]
            if not valid_folder_name(folder) or not os.path.isdir(os.path.join(self.mods, folder)):
                continue
            lines += ["[installed.%s]" % folder, "folder=" + folder,
                      "name=" + ini_value(info.get("name", folder)),
                      "version=" + ini_value(info.get("version", "")),
                      "rollback=" + ("1" if info.get("previous") else "0"),
                      "category=" + ini_value(info.get("category", "textures")),
                      "enabled=" + ("1" if info.get("enabled") else "0"),
                      "fighters=%d" % int(info.get("fighters", 0))]
        for mod in mods:
            mid = mod["id"]
            best = self.offered(mod)
            installed = state.get(mid, {}).get("version", "") if os.path.isdir(os.path.join(self.mods, mid)) else ""
            revoked = any(isinstance(v, dict) and v.get("revoked") and v.get("version") == installed
                          for v in mod.get("versions", [])) if installed else False
            update = bool(installed and best and version_key(best["version"]) > version_key(installed))
            lines += ["[catalogue.%s]" % mid, "id=" + mid,
                      "name=" + ini_value(mod.get("name", mid)),
                      "authors=" + ini_value(mod.get("authors", "")),
                      "description=" + ini_value(mod.get("description", "")),
                      "installed=" + ini_value(installed),
                      "latest=" + ini_value(best["version"] if best else ""),
                      "load_after=" + ini_value(mod.get("load_after", "")),
                      "channel=" + ini_value(best.get("channel", "release") if best else ""),
                      "category=" + ini_value(mod.get("category", "textures")),
                      "page=" + ini_value(mod.get("page", "")),
                      "bytes=%d" % int(best.get("bytes", 0) if best else 0),
                      "compatible=" + ("1" if best else "0"),
                      "revoked=" + ("1" if revoked else "0"),
                      "update=" + ("1" if update else "0")]
        write_whole(os.path.join(self.manager, "view.ini"), "\n".join(lines) + "\n")

    # ---- changes: every change is a list of renames recorded in journal.json first ----

    def change(self, moves, new_state, cleanup):
        """Applies `moves` (source, target) in order, then commits `new_state` and removes `cleanup`.
        journal.json counts the renames done, so recover() knows exactly how far a change got; a
        change that fails on the way is undone at once."""
        journal = {"helper": STAND_IN, "operation": self.op, "moves": moves, "done": 0, "state": new_state,
                   "old_state": self.load_state(), "cleanup": cleanup}
        write_whole(self.journal_path, json.dumps(journal))
        self.step()
        try:
            for source, target in moves:
                os.rename(source, target)
                self.step()
                journal["done"] += 1
                write_whole(self.journal_path, json.dumps(journal))
                self.step()
        except BaseException:
            self.settle(journal)
            raise
        self.complete(journal)

    def complete(self, journal):
        """Every rename is done: the new state is committed and the leftovers go."""
        write_whole(self.state_path, json.dumps(journal["state"], sort_keys=True))
        self.step()
        for path in journal["cleanup"]:
            if os.path.lexists(path):
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path, ignore_errors=True)
                else:
                    os.unlink(path)
            self.step()
        os.unlink(self.journal_path)
        self.committed = True

    def settle(self, journal):
        """Finishes a change whose renames are all done, else undoes the done ones. Returns True
        when the change was completed. The journal's count decides; only the one rename that may
        have happened after the count was last written is looked up on disk."""
        moves = journal["moves"]
        done = journal["done"]
        if done < len(moves):
            source, target = moves[done]
            if not os.path.lexists(source) and os.path.lexists(target):
                done += 1
        if done == len(moves):
            self.complete(journal)
            return True
        for source, target in reversed(moves[:done]):
            if os.path.lexists(target) and not os.path.lexists(source):
                os.rename(target, source)
        write_whole(self.state_path, json.dumps(journal["old_state"], sort_keys=True))
        # What an unfinished change had unpacked is dropped; the previous files are back in place.
        shutil.rmtree(os.path.join(self.manager, "staging"), ignore_errors=True)
        os.unlink(self.journal_path)
        return False

    def recover(self):
        if not os.path.lexists(self.journal_path):
            # A helper stopped before its change began may have left unpacked files behind.
            shutil.rmtree(os.path.join(self.manager, "staging"), ignore_errors=True)
            return "Nothing to recover."
        try:
            with open(self.journal_path, encoding="utf-8") as f:
                journal = json.load(f)
            journal["moves"] = [(str(a), str(b)) for a, b in journal["moves"]]
            journal["cleanup"] = [str(p) for p in journal["cleanup"]]
            if not isinstance(journal["done"], int) or not 0 <= journal["done"] <= len(journal["moves"]):
                raise ValueError("bad rename count")
            if not isinstance(journal["state"], dict) or not isinstance(journal["old_state"], dict):
                raise ValueError("bad state")
        except (OSError, ValueError, KeyError, TypeError):
            raise Failure("journal.json is damaged; files are kept in %s (%s)." % (self.manager, STAND_IN))
        for path in [p for m in journal["moves"] for p in m] + journal["cleanup"]:
            if not self.inside(path):
                raise Failure("journal.json names a path outside the data folder; nothing was changed.")
        if self.settle(journal):
            return "Recovered: the interrupted change was completed."
        return "Recovered: the interrupted change was undone and the previous files were kept."

    # ---- the manager lock: one helper changes mods at a time ----

    def lock(self):
        path = os.path.join(self.manager, "lock")
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        wait = int(os.environ.get("TARVO_MOD_HELPER_LOCK_WAIT_MS", "5000") or "5000") / 1000.0
        deadline = time.monotonic() + wait
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                self.lock_fd = fd
                return
            except BlockingIOError:
                if time.monotonic() >= deadline:
                    os.close(fd)
                    raise Failure(LOCK_BUSY)
                time.sleep(0.1)

    def inside(self, path):
        real = os.path.realpath(path)
        return real == self.data or real.startswith(self.data.rstrip("/") + "/")

    # ---- archives ----

    def unpack(self, archive, staging, label):
        """Extracts `archive` into `staging` with progress; refuses entries that would land outside."""
        try:
            zf = zipfile.ZipFile(archive)
        except (OSError, zipfile.BadZipFile) as e:
            raise Failure("%s is not a usable ZIP file: %s" % (os.path.basename(archive), e))
        with zf:
            infos = zf.infolist()
            files = [i for i in infos if not i.is_dir()]
            if not files:
                raise Failure("%s is empty." % os.path.basename(archive))
            prefix = common_folder(files)
            total = 0
            for info in infos:
                name = info.filename
                parts = name.replace("\\", "/").split("/")
                if name.startswith(("/", "\\")) or ".." in parts or (len(name) > 1 and name[1] == ":"):
                    raise Failure("Refused %s: the entry %r would land outside the pack folder."
                                  % (os.path.basename(archive), name))
                mode = (info.external_attr >> 16) & 0xFFFF
                if stat.S_ISLNK(mode):
                    raise Failure("Refused %s: the entry %r is a link." % (os.path.basename(archive), name))
                total += info.file_size
            free = shutil.disk_usage(os.path.dirname(staging)).free
            if total > free:
                raise Failure("%s needs %.1f MB but only %.1f MB are free." % (
                    os.path.basename(archive), total / 1e6, free / 1e6))
            done = 0
            root = os.path.realpath(staging)
            os.makedirs(staging)
            self.progress(label, 0, total)
            for info in files:
                self.check_cancel()
                rel = info.filename.replace("\\", "/")[len(prefix):]
                target = os.path.realpath(os.path.join(staging, rel))
                if not target.startswith(root + "/"):
                    raise Failure("Refused %s: the entry %r would land outside the pack folder."
                                  % (os.path.basename(archive), info.filename))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                written = 0
                try:
                    with zf.open(info) as src, open(target, "xb") as dst:
                        while True:
                            chunk = src.read(CHUNK)
                            if not chunk:
                                break
                            written += len(chunk)
                            if written > info.file_size:
                                raise Failure("%s holds more data than it declares." % info.filename)
                            dst.write(chunk)
                            self.progress(label, done + written, total)
                except (zipfile.BadZipFile, OSError, EOFError, ValueError, NotImplementedError) as e:
                    raise Failure("%s could not be unpacked: %s" % (os.path.basename(archive), e))
                if written != info.file_size:
                    raise Failure("%s: %s declares %d bytes but holds %d." % (
                        os.path.basename(archive), info.filename, info.file_size, written))
                done += info.file_size
                self.progress(label, done, total)
                self.step()
        return total

    # ---- operations ----

    def run(self):
        if self.op not in LISTING:
            self.lock()
        if self.op == "recover":
            message = self.recover()
            self.write_view(message)
            return
        if os.path.lexists(self.journal_path) and self.op not in ("status", "refresh", "check-updates"):
            raise Failure("An interrupted change waits to be recovered; select Retry recovery.")
        handler = {"status": self.op_status, "refresh": self.op_refresh, "check-updates": self.op_refresh,
                   "install": self.op_install, "install-local": self.op_install_local, "remove": self.op_remove,
                   "rollback": self.op_rollback, "fighter-enable": self.op_fighter_switch,
                   "fighter-disable": self.op_fighter_switch, "fighter-prepare": self.op_fighter_prepare}[self.op]
        message = handler()
        self.write_view(message)

    def need_id(self):
        mid = self.options.get("id", "")
        if not valid_folder_name(mid):
            raise Failure("%s: %s needs --id with a pack folder name" % (STAND_IN, self.op), 2)
        return mid

    def op_status(self):
        return "Mod inventory refreshed (%s)." % STAND_IN

    def op_refresh(self):
        mods, problem = self.load_catalogue()
        self.step()
        if not mods and problem:
            return problem
        return "Catalogue refreshed from the local folder: %d mods (%s)." % (len(mods), STAND_IN)

    def refuse_foreign_folder(self, mid):
        """A folder in the way that this helper did not install is the user's: it is never moved."""
        if os.path.lexists(os.path.join(self.mods, mid)) and mid not in self.load_state():
            raise Failure("A pack folder named %s that the mod helper did not install is in the way. "
                          "Move or rename it first." % mid)

    def install_folder(self, mid, staging, info):
        """Swaps the staged folder in for mods/<mid>, keeping the old one as the previous version."""
        self.refuse_foreign_folder(mid)
        state = self.load_state()
        target = os.path.join(self.mods, mid)
        previous = os.path.join(self.manager, "previous", mid)
        trash = os.path.join(self.manager, "trash", mid)
        os.makedirs(os.path.dirname(previous), exist_ok=True)
        os.makedirs(os.path.dirname(trash), exist_ok=True)
        for leftover in (trash,):
            if os.path.lexists(leftover):
                shutil.rmtree(leftover, ignore_errors=True)
        moves, cleanup = [], []
        old = state.get(mid)
        if os.path.isdir(target):
            if os.path.isdir(previous):
                moves.append((previous, trash))
                cleanup.append(trash)
            moves.append((target, previous))
        moves.append((staging, target))
        new_state = dict(state)
        entry = dict(info)
        entry["enabled"] = bool(old.get("enabled")) if old else False
        entry["previous"] = old.get("version", "local") if old and os.path.isdir(target) else ""
        entry["previous_info"] = {k: v for k, v in old.items() if k not in ("previous", "previous_info")} if old else {}
        new_state[mid] = entry
        self.check_cancel()
        self.change(moves, new_state, cleanup)

    def staging_for(self, mid):
        folder = os.path.join(self.manager, "staging")
        os.makedirs(folder, exist_ok=True)
        staging = os.path.join(folder, mid)
        if os.path.lexists(staging):
            shutil.rmtree(staging, ignore_errors=True)
        return staging

    def op_install(self):
        mid = self.need_id()
        mods, problem = self.load_catalogue()
        mod = next((m for m in mods if m["id"] == mid), None)
        if mod is None:
            raise Failure(problem or "%s is not in the catalogue." % mid)
        best = self.offered(mod)
        if best is None:
            raise Failure("No compatible version of %s for this runtime and channel." % mid)
        self.refuse_foreign_folder(mid)
        archive = os.path.join(self.catalogue_dir, os.path.basename(str(best.get("file", ""))))
        staging = self.staging_for(mid)
        try:
            self.unpack(archive, staging, "Downloading %s %s from the local catalogue" % (mod.get("name", mid),
                                                                                           best["version"]))
            info = {"name": mod.get("name", mid), "version": best["version"],
                    "category": mod.get("category", "textures"), "fighters": count_fighters(staging)}
            self.install_folder(mid, staging, info)
        finally:
            if os.path.isdir(staging):
                shutil.rmtree(staging, ignore_errors=True)
        return "Installed %s %s (%s)." % (mod.get("name", mid), best["version"], STAND_IN)

    def op_install_local(self):
        archive = self.options.get("archive", "")
        if not archive or not os.path.isfile(archive):
            raise Failure("Choose a ZIP file first: %r is not a file." % archive)
        staging_root = os.path.join(self.manager, "staging")
        os.makedirs(staging_root, exist_ok=True)
        staging = os.path.join(staging_root, ".local-import")
        if os.path.lexists(staging):
            shutil.rmtree(staging, ignore_errors=True)
        try:
            self.unpack(archive, staging, "Unpacking %s" % os.path.basename(archive))
            kind, name, mid = describe_pack(staging, archive)
            if not valid_folder_name(mid):
                raise Failure("%s names no usable pack folder (%r)." % (os.path.basename(archive), mid))
            named = os.path.join(staging_root, mid)
            if os.path.lexists(named):
                shutil.rmtree(named, ignore_errors=True)
            os.rename(staging, named)
            staging = named
            info = {"name": name, "version": read_version(named), "category": kind, "fighters": count_fighters(named)}
            self.install_folder(mid, staging, info)
        finally:
            if os.path.isdir(staging):
                shutil.rmtree(staging, ignore_errors=True)
        return "Installed %s from %s (%s)." % (name, os.path.basename(archive), STAND_IN)

    def op_remove(self):
        mid = self.need_id()
        state = self.load_state()
        target = os.path.join(self.mods, mid)
        if not os.path.isdir(target):
            raise Failure("%s is not installed." % mid)
        if state.get(mid, {}).get("enabled"):
            raise Failure("Disable %s before removing it." % mid)
        os.makedirs(os.path.join(self.manager, "trash"), exist_ok=True)
        trash = os.path.join(self.manager, "trash", mid)
        for leftover in (trash, trash + ".previous"):
            if os.path.lexists(leftover):
                shutil.rmtree(leftover, ignore_errors=True)
        moves = [(target, trash)]
        cleanup = [trash]
        previous = os.path.join(self.manager, "previous", mid)
        if os.path.isdir(previous):
            moves.append((previous, trash + ".previous"))
            cleanup.append(trash + ".previous")
        new_state = dict(state)
        new_state.pop(mid, None)
        self.change(moves, new_state, cleanup)
        return "Removed %s (%s)." % (mid, STAND_IN)

    def op_rollback(self):
        mid = self.need_id()
        state = self.load_state()
        info = state.get(mid)
        target = os.path.join(self.mods, mid)
        previous = os.path.join(self.manager, "previous", mid)
        if not info or not info.get("previous") or not os.path.isdir(previous) or not os.path.isdir(target):
            raise Failure("No previous version of %s is kept." % mid)
        swap = os.path.join(self.manager, "previous", mid + ".swap")
        if os.path.lexists(swap):
            shutil.rmtree(swap, ignore_errors=True)
        before = dict(info.get("previous_info") or {})
        restored = {"name": before.get("name", info.get("name", mid)), "version": info["previous"],
                    "category": before.get("category", info.get("category", "textures")),
                    "fighters": before.get("fighters", info.get("fighters", 0)),
                    "enabled": info.get("enabled", False), "previous": info.get("version", ""),
                    "previous_info": {k: v for k, v in info.items() if k not in ("previous", "previous_info")}}
        new_state = dict(state)
        new_state[mid] = restored
        self.change([(target, swap), (previous, target), (swap, previous)], new_state, [])
        return "Restored %s %s; the newer version is kept for another switch (%s)." % (mid, info["previous"], STAND_IN)

    def op_fighter_switch(self):
        mid = self.need_id()
        state = self.load_state()
        info = state.get(mid)
        if not info or info.get("category") != "fighters" or not os.path.isdir(os.path.join(self.mods, mid)):
            raise Failure("%s is not an installed fighter pack." % mid)
        on = self.op == "fighter-enable"
        new_state = dict(state)
        new_state[mid] = dict(info, enabled=on)
        self.change([], new_state, [])
        fighter_state = os.path.join(self.data, "fighter-state")
        os.makedirs(fighter_state, exist_ok=True)
        enabled = sorted(k for k, v in new_state.items() if v.get("category") == "fighters" and v.get("enabled"))
        write_whole(os.path.join(fighter_state, "enabled.txt"), "".join(e + "\n" for e in enabled))
        return "%s %s; changes apply on Play (%s)." % ("Enabled" if on else "Disabled", info.get("name", mid), STAND_IN)

    def op_fighter_prepare(self):
        return "Fighter packs are ready (%s; nothing to prepare)." % STAND_IN


def catalogue_mod_ok(mod):
    """Whether a catalogue mod has every field the helper reads, each of the right type."""
    if not isinstance(mod, dict) or not valid_folder_name(mod.get("id")):
        return False
    for key in ("name", "authors", "description", "load_after", "category", "page"):
        if not isinstance(mod.get(key, ""), str):
            return False
    versions = mod.get("versions", [])
    if not isinstance(versions, list):
        return False
    for v in versions:
        if not isinstance(v, dict) or not isinstance(v.get("version"), str) or not isinstance(v.get("file", ""), str):
            return False
        if type(v.get("bytes", 0)) is not int or v.get("bytes", 0) < 0:
            return False
        if not isinstance(v.get("channel", "release"), str) or not isinstance(v.get("runtime", "0.0.0"), str):
            return False
    return True


def skipped_text(count):
    if count == 0:
        return ""
    return "%d catalogue %s could not be read and %s not shown." % (
        count, "entry" if count == 1 else "entries", "is" if count == 1 else "are")


def common_folder(files):
    """"top/" when every file lies under one top folder, else ""."""
    tops = set()
    for info in files:
        name = info.filename.replace("\\", "/")
        if "/" not in name:
            return ""
        tops.add(name.split("/", 1)[0])
    return tops.pop() + "/" if len(tops) == 1 else ""


def describe_pack(folder, archive):
    """(category, name, folder id) of an unpacked pack."""
    stem = os.path.splitext(os.path.basename(archive))[0]
    default_id = "".join(c if c.isascii() and (c.isalnum() or c in "-._") else "-" for c in stem).strip(".") or "pack"
    fighters = os.path.join(folder, "fighters.json")
    if os.path.isfile(fighters):
        try:
            with open(fighters, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError):
            data = {}
        data = data if isinstance(data, dict) else {}
        mid = str(data.get("id", default_id))
        return "fighters", str(data.get("name", mid)), mid
    if os.path.isfile(os.path.join(folder, "language.ini")):
        return "language", stem, default_id
    return "textures", stem, default_id


def read_version(folder):
    try:
        with open(os.path.join(folder, "fighters.json"), encoding="utf-8") as f:
            data = json.load(f)
        if isinstance(data, dict) and data.get("version"):
            return str(data["version"])
    except (OSError, ValueError):
        pass
    return "local"


def count_fighters(folder):
    try:
        with open(os.path.join(folder, "fighters.json"), encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return 0
    fighters = data.get("fighters", []) if isinstance(data, dict) else []
    return len(fighters) if isinstance(fighters, list) else 0


def main(argv):
    if argv[:1] == ["check-updates"]:
        # A check in the background must not slow the launcher's window down.
        try:
            os.nice(19)
        except OSError:
            pass
    helper = None
    try:
        options = parse(argv)
        helper = Helper(options)
        if os.environ.get("TARVO_MOD_HELPER_FAIL", "") == options["operation"]:
            raise Failure("Forced failure of %s (%s, TARVO_MOD_HELPER_FAIL)." % (options["operation"], STAND_IN))
        if os.environ.get("TARVO_MOD_HELPER_FAIL_ONCE", "") == options["operation"]:
            marker = os.path.join(helper.manager, "failed-once-" + options["operation"])
            if not os.path.exists(marker):
                open(marker, "w").close()
                raise Failure("Forced failure of %s, this time only (%s)." % (options["operation"], STAND_IN))
        helper.log("%s: %s" % (STAND_IN, options["operation"]))
        helper.run()
        return 0
    except Failure as e:
        report(helper, e.message)
        return e.status
    except Exception as e:  # an unforeseen fault still leaves a message and a current view
        what = "%s: %s" % (type(e).__name__, e)
        if helper is not None and helper.committed:
            report(helper, "The change was made, but the mod helper then stopped: %s" % what)
        elif helper is not None and os.path.lexists(helper.journal_path):
            report(helper, "The mod helper stopped in the middle of a change (%s); recovery will finish or "
                           "undo it." % what)
        else:
            report(helper, "The mod helper stopped: %s. Nothing was changed." % what)
        return 1


def report(helper, message):
    """A failed run: the message goes to the log, progress.ini (the launcher shows it) and view.ini."""
    print("[MODS] " + message, file=sys.stderr, flush=True)
    if helper is None:
        return
    try:
        helper.progress(message)
        helper.write_view(message)
    except Exception as e:
        print("[MODS] %s: the status files could not be written: %s" % (STAND_IN, e), file=sys.stderr, flush=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
