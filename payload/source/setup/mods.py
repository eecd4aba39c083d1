#!/usr/bin/env python3
"""The mod helper: installs, updates, rolls back and removes mods for the launcher, one operation
per run, and reports through files in the data folder's mod-manager folder (progress.ini,
view.ini), its exit status and the cancel file.

The catalogue is the project's community on the community mod site (community.json beside this
script names the site and the community): the site's package list, cached in mod-manager with its
ETag and Last-Modified and fetched again with a conditional request; without the site the cached
list is used and its age is told. A package becomes a catalogue entry when one of its categories
is "Texture Packs", "Language Packs" or "Fighter Packs"; deprecated packages are not offered. The
site's version numbers carry no pre-release tag, so the project marks testing versions with the
category "Testing": the newest version of such a package is a release candidate, offered only with
--prerelease, and everybody else is offered the version before it.

Every change is a list of folder renames recorded in mod-manager/journal.json first, with the
count of renames done, so a helper killed at any moment leaves the old or the new pack and
"recover" finishes or undoes the change. Every operation that changes files holds an exclusive
lock on mod-manager/lock; a second helper waits up to TARVO_MOD_HELPER_LOCK_WAIT_MS (default 5000)
for it, then gives up with a message.

Environment:
  TARVO_MODS_SITE           another site's base address (https://...), for tests and demos
  TARVO_MODS_STALL_MS       give up on a transfer that moved no byte for this long (default 30000)
  TARVO_MOD_HELPER_PAUSE_MS pause after every file copied and every step of a change (default 0)
  TARVO_MOD_HELPER_FAIL     an operation name: that operation fails with exit status 1
  TARVO_MOD_HELPER_FAIL_ONCE  the same, only the first time (remembered in the manager folder)
  TARVO_MOD_HELPER_CRASH_AFTER  kill this process (SIGKILL) after that many steps of a change,
                            leaving journal.json behind as a crash would

Exit statuses: 0 done, 1 failed, 2 bad command line, 6 cancelled.
"""

import fcntl
import http.client
import json
import os
import re
import shutil
import signal
import stat
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zipfile

HELPER = "mod helper"
COMMUNITY_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "community.json")
CATEGORIES = {"Texture Packs": "textures", "Language Packs": "language", "Fighter Packs": "fighters"}
TESTING_CATEGORY = "Testing"
VERSION = re.compile(r"\d+\.\d+\.\d+")
USER_AGENT = "TarvoRecompiled-mod-helper/1"
LIST_LIMIT = 512 * 1024 * 1024  # a package list larger than this is refused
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
        raise Failure("%s: unknown operation %r" % (HELPER, argv[0] if argv else ""), 2)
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
            raise Failure("%s: unknown option %r" % (HELPER, name), 2)
        i += 1
    if "data-dir" not in options:
        raise Failure("%s: --data-dir is required" % HELPER, 2)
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
        site, community = read_community()
        self.list_url = "%s/c/%s/api/v1/package/" % (site, community)
        self.cache_path = os.path.join(self.manager, "catalogue.json")
        self.check_path = os.path.join(self.manager, "catalogue-check.json")
        self.stall = int(os.environ.get("TARVO_MODS_STALL_MS", "30000") or "30000") / 1000.0
        if os.path.islink(self.manager):
            raise Failure("%s: refusing a symlinked manager folder" % HELPER)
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

    # ---- the community catalogue: the site's package list, cached in the manager folder ----

    def load_cache(self):
        """The cached catalogue of the current site, or None."""
        try:
            with open(self.cache_path, encoding="utf-8") as f:
                cache = json.load(f)
        except (OSError, ValueError):
            return None
        if not isinstance(cache, dict) or cache.get("url") != self.list_url or not isinstance(cache.get("packages"), list):
            return None
        return cache

    def load_check(self):
        """How the last attempt to reach the site went: {"failed": bool, "reason": str}."""
        try:
            with open(self.check_path, encoding="utf-8") as f:
                check = json.load(f)
            return check if isinstance(check, dict) and check.get("url") == self.list_url else {}
        except (OSError, ValueError):
            return {}

    def fetch_list(self):
        """Brings the cached catalogue up to date with a conditional request. Raises Failure when
        the site cannot be used; the cache is then kept as it was."""
        cache = self.load_cache()
        headers = {"Accept": "application/json"}
        if cache and cache.get("etag"):
            headers["If-None-Match"] = cache["etag"]
        if cache and cache.get("last_modified"):
            headers["If-Modified-Since"] = cache["last_modified"]
        body = os.path.join(self.manager, "packages.download")
        try:
            status, answer = self.fetch(self.list_url, body, "Checking the community site for mods", headers=headers,
                                        limit=LIST_LIMIT)
            if status == 304 and cache:
                cache["checked"] = time.time()
            else:
                with open(body, "rb") as f:
                    packages, skipped = parse_package_list(f.read())
                cache = {"url": self.list_url, "etag": answer.get("ETag", ""),
                         "last_modified": answer.get("Last-Modified", ""), "checked": time.time(),
                         "skipped": skipped, "packages": packages}
            write_whole(self.cache_path, json.dumps(cache))
            write_whole(self.check_path, json.dumps({"url": self.list_url, "failed": False}))
        except SiteError as e:
            write_whole(self.check_path, json.dumps({"url": self.list_url, "failed": True, "reason": str(e)}))
            raise Failure(self.unreachable_text(cache, str(e)))
        except ValueError as e:
            write_whole(self.check_path, json.dumps({"url": self.list_url, "failed": True, "reason": str(e)}))
            raise Failure(self.unreachable_text(cache, "its package list could not be read: %s" % e))
        finally:
            if os.path.lexists(body):
                os.unlink(body)
        return cache

    def unreachable_text(self, cache, reason):
        if cache is None:
            return "The community site could not be reached (%s); no catalogue yet." % reason
        return "Catalogue from %s; the community site could not be reached (%s)." % (
            age_text(time.time() - float(cache.get("checked", 0))), reason)

    def catalogue_text(self, cache):
        """The catalogue state text: the cache's age while the site cannot be reached, and the
        packages skipped."""
        check = self.load_check()
        parts = []
        if check.get("failed"):
            parts.append(self.unreachable_text(cache, str(check.get("reason", ""))))
        if cache and cache.get("skipped"):
            n = int(cache["skipped"])
            parts.append("%d community %s could not be read and %s not shown." % (
                n, "package" if n == 1 else "packages", "is" if n == 1 else "are"))
        return " ".join(parts)

    def offered(self, package):
        """(version, testing) offered for the chosen channel: the newest active version, except that
        the newest version of a package in the "Testing" category is a release candidate, offered
        only with --prerelease (the version before it is offered otherwise)."""
        versions = package["versions"]
        if package["deprecated"] or not versions:
            return None, False
        if not package["testing"]:
            return versions[0], False
        if self.options["prerelease"]:
            return versions[0], True
        return (versions[1] if len(versions) > 1 else None), False

    def dependency_note(self, version, state):
        missing = []
        for dependency in version["dependencies"]:
            m = re.fullmatch(r"(.+)-(\d+\.\d+\.\d+)", dependency)
            if not m:
                continue
            installed = self.installed_version(m.group(1), state)
            if not installed or version_key(installed) < version_key(m.group(2)):
                missing.append("%s %s" % m.groups())
        return "Also needs, not installed: %s." % ", ".join(missing) if missing else ""

    def installed_version(self, mid, state):
        if not valid_folder_name(mid) or not os.path.isdir(os.path.join(self.mods, mid)):
            return ""
        return str(state.get(mid, {}).get("version", ""))

    def catalogue_lines(self, cache, state):
        lines = []
        for package in cache["packages"] if cache else []:
            mid = package["id"]
            installed = self.installed_version(mid, state)
            if package["deprecated"] and not installed:
                continue
            best, testing = self.offered(package)
            revoked = bool(installed) and (package["deprecated"] or installed not in package["active"])
            update = bool(installed and best and version_key(best["version"]) > version_key(installed))
            description = best["description"] if best else (package["versions"][0]["description"]
                                                             if package["versions"] else "")
            note = self.dependency_note(best, state) if best else ""
            lines += ["[catalogue.%s]" % mid, "id=" + mid,
                      "name=" + ini_value(package["name"]),
                      "authors=" + ini_value(package["owner"]),
                      "description=" + ini_value((description + " " + note).strip()),
                      "installed=" + ini_value(installed),
                      "latest=" + ini_value(best["version"] if best else ""),
                      "load_after=",
                      "channel=" + ("prerelease" if testing else "release" if best else ""),
                      "category=" + package["category"],
                      "page=" + ini_value(package["page"]),
                      "bytes=%d" % (best["bytes"] if best else 0),
                      "compatible=" + ("1" if best else "0"),
                      "revoked=" + ("1" if revoked else "0"),
                      "update=" + ("1" if update else "0")]
        return lines

    def write_view(self, message):
        state = self.load_state()
        cache = self.load_cache()
        lines = ["[manager]", "message=" + ini_value(message), "catalogue=" + ini_value(self.catalogue_text(cache))]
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
        lines += self.catalogue_lines(cache, state)
        write_whole(os.path.join(self.manager, "view.ini"), "\n".join(lines) + "\n")

    # ---- changes: every change is a list of renames recorded in journal.json first ----

    def change(self, moves, new_state, cleanup):
        """Applies `moves` (source, target) in order, then commits `new_state` and removes `cleanup`.
        journal.json counts the renames done, so recover() knows exactly how far a change got; a
        change that fails on the way is undone at once."""
        journal = {"helper": HELPER, "operation": self.op, "moves": moves, "done": 0, "state": new_state,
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
            raise Failure("journal.json is damaged; files are kept in %s." % self.manager)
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

    # ---- downloads: HTTPS only, redirects followed, progress twice a second, cancel at once ----

    def fetch(self, url, target, label, headers=None, expected=None, limit=None):
        """Downloads `url` into the file `target` and returns (HTTP status, answer headers); a 304
        answer writes nothing. The transfer runs on a thread of its own while this one writes
        progress.ini every 0.4 s, watches the cancel file every 0.1 s and gives up on a transfer
        that stalls. `expected` is the exact size the body must have, `limit` a size it must not
        pass. Raises SiteError, or Failure when cancelled."""
        if not url.lower().startswith("https://"):
            raise SiteError("refused %s: only https:// addresses are used" % url)
        request = urllib.request.Request(url, headers=dict(headers or {}, **{"User-Agent": USER_AGENT}))
        got = {"bytes": 0, "total": expected or 0}
        finished = threading.Event()

        def transfer():
            try:
                # The socket's own timeout is a backstop; this thread's watch below tells the stall.
                with OPENER.open(request, timeout=self.stall + 5) as answer:
                    got["status"], got["headers"] = answer.status, answer.headers
                    length = answer.headers.get("Content-Length")
                    if length is not None and length.isdigit():
                        if expected is not None and int(length) != expected:
                            raise SiteError("the site sends %s bytes, its list says %d" % (length, expected))
                        got["total"] = got["total"] or int(length)
                    with open(target, "wb") as f:
                        while True:
                            chunk = answer.read(CHUNK)
                            if not chunk:
                                break
                            got["bytes"] += len(chunk)
                            if (expected is not None and got["bytes"] > expected) or (limit and got["bytes"] > limit):
                                raise SiteError("the site sends more bytes than expected")
                            f.write(chunk)
                if expected is not None and got["bytes"] != expected:
                    raise SiteError("got %d bytes, the list says %d" % (got["bytes"], expected))
            except urllib.error.HTTPError as e:
                if e.code == 304:
                    got["status"], got["headers"] = 304, e.headers
                else:
                    got["error"] = "the site answered %d %s" % (e.code, e.reason)
            except SiteError as e:
                got["error"] = str(e)
            except (OSError, http.client.HTTPException, ValueError) as e:
                got["error"] = describe_network_error(e)
            finally:
                finished.set()

        threading.Thread(target=transfer, daemon=True).start()
        seen, moved, shown = -1, time.monotonic(), 0.0
        while not finished.wait(0.1):
            self.check_cancel()
            now = time.monotonic()
            if got["bytes"] != seen:
                seen, moved = got["bytes"], now
            elif now - moved > self.stall:
                raise SiteError("the transfer stalled for %d seconds" % self.stall)
            if now - shown >= 0.4:
                self.progress(label, got["bytes"], got["total"])
                shown = now
        if "error" in got:
            raise SiteError(got["error"])
        self.progress(label, got["bytes"], got["total"])
        return got["status"], got["headers"]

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
            raise Failure("%s: %s needs --id with a pack folder name" % (HELPER, self.op), 2)
        return mid

    def op_status(self):
        return "Mod inventory refreshed."

    def op_refresh(self):
        cache = self.fetch_list()
        shown = sum(1 for p in cache["packages"] if not p["deprecated"])
        return "Catalogue refreshed from the community site: %d %s." % (shown, "mod" if shown == 1 else "mods")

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
        self.refuse_foreign_folder(mid)
        cache = self.load_cache() or self.fetch_list()
        package = next((p for p in cache["packages"] if p["id"] == mid), None)
        if package is None:
            raise Failure("%s is not in the community catalogue." % mid)
        best, _ = self.offered(package)
        if best is None:
            raise Failure("No version of %s is offered for the selected channel." % mid)
        downloads = os.path.join(self.manager, "downloads")
        os.makedirs(downloads, exist_ok=True)
        archive = os.path.join(downloads, mid + ".zip")
        staging = self.staging_for(mid)
        title = "%s %s" % (package["name"], best["version"])
        try:
            try:
                self.fetch(best["url"], archive, "Downloading " + title, expected=best["bytes"])
            except SiteError as e:
                raise Failure("The download of %s failed: %s. Nothing was changed." % (title, e))
            self.unpack(archive, staging, "Unpacking " + title)
            info = {"name": package["name"], "version": best["version"], "category": package["category"],
                    "fighters": count_fighters(staging)}
            self.install_folder(mid, staging, info)
        finally:
            for path in (archive, staging):
                if os.path.isdir(path):
                    shutil.rmtree(path, ignore_errors=True)
                elif os.path.lexists(path):
                    os.unlink(path)
        return "Installed %s." % title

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
        return "Installed %s from %s." % (name, os.path.basename(archive))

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
        return "Removed %s." % mid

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
        return "Restored %s %s; the newer version is kept for another switch." % (mid, info["previous"])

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
        return "%s %s; changes apply on Play." % ("Enabled" if on else "Disabled", info.get("name", mid))

    def op_fighter_prepare(self):
        return "Fighter packs are ready."


# ---- the community site's package list ----

class SiteError(Exception):
    """The site could not be used: no answer, an error answer, a stalled or wrong-sized transfer."""


class HttpsOnlyRedirects(urllib.request.HTTPRedirectHandler):
    """Follows redirects (downloads are handed to another host), never to a plain-HTTP address."""

    def redirect_request(self, req, fp, code, msg, headers, newurl):
        if not newurl.lower().startswith("https://"):
            raise SiteError("refused a redirect to %s" % newurl)
        return super().redirect_request(req, fp, code, msg, headers, newurl)


OPENER = urllib.request.build_opener(HttpsOnlyRedirects)


def read_community():
    """(site address, community id) from community.json beside this script; TARVO_MODS_SITE
    points the helper at another site (tests, demos) under the same community id."""
    try:
        with open(COMMUNITY_FILE, encoding="utf-8") as f:
            data = json.load(f)
        site, community = str(data["site"]), str(data["community"])
    except (OSError, ValueError, KeyError, TypeError) as e:
        raise Failure("%s is missing or damaged (%s); repair this installation." % (COMMUNITY_FILE, e))
    site = (os.environ.get("TARVO_MODS_SITE", "").strip() or site).rstrip("/")
    if not site.lower().startswith("https://"):
        raise Failure("The community site must be an https:// address, not %r." % site)
    return site, community


def parse_package_list(data):
    """(packages, skipped) from the bytes of the site's package list. Only packages in a category
    the launcher offers are kept, reduced to what the helper uses; a package of the wrong shape is
    skipped and counted. The array is read one package at a time, so only one package's objects
    exist at once beside the text. Raises ValueError when the list is not a JSON array."""
    text = data.decode("utf-8")
    del data
    decoder = json.JSONDecoder()
    blank = re.compile(r"[ \t\n\r]*")
    at = blank.match(text, 0).end()
    if text[at:at + 1] != "[":
        raise ValueError("the package list is not a JSON array")
    at = blank.match(text, at + 1).end()
    packages, skipped = [], 0
    while text[at:at + 1] != "]":
        item, at = decoder.raw_decode(text, at)
        kept = reduce_package(item)
        if kept is MALFORMED:
            skipped += 1
        elif kept is not None:
            packages.append(kept)
        at = blank.match(text, at).end()
        if text[at:at + 1] == ",":
            at = blank.match(text, at + 1).end()
        elif text[at:at + 1] != "]":
            raise ValueError("the package list is not a JSON array (at byte %d)" % at)
    if blank.match(text, at + 1).end() != len(text):
        raise ValueError("text after the package list")
    packages.sort(key=lambda p: p["id"])
    return packages, skipped


MALFORMED = object()


def reduce_package(package):
    """A package as the catalogue keeps it; None when it is in no category the launcher offers;
    MALFORMED when a field it needs is missing or of the wrong kind, its full name is no usable
    folder name, or a version number is not Major.Minor.Patch."""
    if not isinstance(package, dict):
        return MALFORMED
    categories = package.get("categories")
    if not isinstance(categories, list) or not all(isinstance(c, str) for c in categories):
        return MALFORMED
    category = next((CATEGORIES[c] for c in categories if c in CATEGORIES), None)
    if category is None:
        return None
    full_name, owner, name, page = (package.get(k) for k in ("full_name", "owner", "name", "package_url"))
    versions = package.get("versions")
    if not all(isinstance(v, str) for v in (full_name, owner, name, page)) or not valid_folder_name(full_name) \
            or not isinstance(package.get("is_deprecated"), bool) or not isinstance(versions, list) or not versions:
        return MALFORMED
    kept, active = [], []
    for v in versions:
        if not isinstance(v, dict):
            return MALFORMED
        number, url, size, description, dependencies = (
            v.get(k) for k in ("version_number", "download_url", "file_size", "description", "dependencies"))
        if not isinstance(number, str) or not VERSION.fullmatch(number) or not isinstance(url, str) \
                or type(size) is not int or size < 0 or not isinstance(v.get("is_active"), bool) \
                or not isinstance(description, str) or not isinstance(dependencies, list) \
                or not all(isinstance(d, str) for d in dependencies):
            return MALFORMED
        if v["is_active"]:
            active.append(number)
            kept.append({"version": number, "description": description, "dependencies": dependencies,
                         "url": url, "bytes": size})
    kept.sort(key=lambda v: version_key(v["version"]), reverse=True)
    return {"id": full_name, "name": name.replace("_", " "), "owner": owner, "page": page, "category": category,
            "testing": TESTING_CATEGORY in categories, "deprecated": package["is_deprecated"],
            "versions": kept[:2], "active": active}


def describe_network_error(error):
    if isinstance(error, urllib.error.URLError) and not isinstance(error.reason, str):
        error = error.reason
    if isinstance(error, urllib.error.URLError):
        return str(error.reason)
    return getattr(error, "strerror", None) or str(error) or type(error).__name__


def age_text(seconds):
    for unit, size in (("day", 86400), ("hour", 3600), ("minute", 60)):
        n = int(max(0, seconds) // size)
        if n >= 1:
            return "%d %s%s ago" % (n, unit, "" if n == 1 else "s")
    return "less than a minute ago"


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
            raise Failure("Forced failure of %s (TARVO_MOD_HELPER_FAIL)." % options["operation"])
        if os.environ.get("TARVO_MOD_HELPER_FAIL_ONCE", "") == options["operation"]:
            marker = os.path.join(helper.manager, "failed-once-" + options["operation"])
            if not os.path.exists(marker):
                open(marker, "w").close()
                raise Failure("Forced failure of %s, this time only." % options["operation"])
        helper.log("%s: %s" % (HELPER, options["operation"]))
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
        print("[MODS] %s: the status files could not be written: %s" % (HELPER, e), file=sys.stderr, flush=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
