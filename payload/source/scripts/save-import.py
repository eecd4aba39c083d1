#!/usr/bin/env python3
"""Development payload: a stand-in for the save importer.

This is NOT the game's save importer: it reads no real Xbox or PS2 save and writes no real profile.
It honours the importer's command line, result.ini and exit statuses, and really works on files of a
small format of its own, so the launcher's save import can be developed and tested end to end.

Command line:
  save-import.py SOURCE --save-dir DIR --report FILE [--include-options] [--force]
                 (--dry-run | --expect TOKEN)
  save-import.py --make-samples DIR     writes the sample exports (see below) into DIR

SOURCE is an export folder, a ZIP file, or one export file. A stand-in export is a file whose name
ends in ".tarvo-export":

  TARVO STAND-IN EXPORT 1
  platform=xbox                 xbox or ps2
  kind=profile                  profile, or options for the shared unlocks
  name=Kel                      the profile's name (1-32 of A-Z a-z 0-9 space _ . -)
  <empty line>
  <the profile's data: every remaining byte>

A profile goes to DIR/<name>/profile.dat, the shared unlocks to DIR/Options/options.dat, each with an
origin.txt beside it. The dry run reports one row per export ("import", "skip: exists", "replace after
backup", ...) and a token: the SHA-256 of the sorted export files' names and bytes, the options and
the planned actions. The import recomputes it and refuses, changing nothing, when it differs from
--expect. A profile that is replaced is first moved whole into DIR/import-backup-<time>/.

Exit statuses: 0 ran (see result.ini), 2 the source or the command line is unusable, 3 the token
did not match.

Environment knobs (for tests and demos):
  TARVO_STAND_IN_SAVE_HOLD_MS   pause before finishing, in milliseconds (default 0)
  TARVO_STAND_IN_SAVE_FAULT     signal: die by SIGKILL without a result; no-result: exit 0 without
                                result.ini; litter: leave many files beside result.ini; exit:N:
                                finish with status N; write:NAME: writing profile NAME fails as
                                a full disk would
  TARVO_STAND_IN_SAVE_ARGS      file that receives the command line as a JSON list
"""

import errno
import hashlib
import io
import json
import os
import re
import shutil
import signal
import sys
import time
import zipfile

NOTE = "Development stand-in importer"
MAGIC = b"TARVO STAND-IN EXPORT 1\n"
SUFFIX = ".tarvo-export"
NAME_RULE = re.compile(r"[A-Za-z0-9][A-Za-z0-9 _.-]{0,31}\Z")
MAX_EXPORT_BYTES = 1 << 20
MAX_EXPORTS = 1000
OPTIONS = "Options"


class Refused(Exception):
    def __init__(self, message, status=2):
        super().__init__(message)
        self.message = message
        self.status = status


def parse(argv):
    options = {"source": None, "--save-dir": None, "--report": None, "--include-options": False,
               "--force": False, "--dry-run": False, "--expect": None}
    if argv:
        options["source"] = argv[0]  # always the first argument, whatever it looks like
    i = 1
    while i < len(argv):
        arg = argv[i]
        if arg in ("--save-dir", "--report", "--expect") and i + 1 < len(argv):
            options[arg] = argv[i + 1]
            i += 2
            continue
        if arg in ("--include-options", "--force", "--dry-run"):
            options[arg] = True
        else:
            raise Refused("%s: unexpected argument %r." % (NOTE, arg))
        i += 1
    if not options["source"] or not options["--save-dir"] or not options["--report"]:
        raise Refused("%s: the source, --save-dir and --report are needed." % NOTE)
    if options["--dry-run"] == (options["--expect"] is not None):
        raise Refused("%s: give either --dry-run or --expect TOKEN." % NOTE)
    return options


# ---- Reading exports ---------------------------------------------------------------------------

def read_exports(source):
    """[(relative name, bytes)] of every stand-in export in the source, sorted by name."""
    found = []
    if os.path.isdir(source):
        for folder, dirs, files in os.walk(source):  # links to folders are not entered
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                if not name.endswith(SUFFIX) or os.path.islink(path) or not os.path.isfile(path):
                    continue
                if os.path.getsize(path) > MAX_EXPORT_BYTES:
                    continue
                with open(path, "rb") as f:
                    found.append((os.path.relpath(path, source), f.read()))
                if len(found) > MAX_EXPORTS:
                    raise Refused("%s: too many exports in %s." % (NOTE, source))
    elif os.path.isfile(source) and zipfile.is_zipfile(source):
        try:
            with zipfile.ZipFile(source) as archive:
                for info in archive.infolist():
                    if info.is_dir() or not info.filename.endswith(SUFFIX) or info.file_size > MAX_EXPORT_BYTES:
                        continue
                    found.append((info.filename, archive.read(info)[:MAX_EXPORT_BYTES]))
                    if len(found) > MAX_EXPORTS:
                        raise Refused("%s: too many exports in %s." % (NOTE, source))
        except (zipfile.BadZipFile, OSError, RuntimeError) as error:
            raise Refused("%s: could not read the ZIP file (%s)." % (NOTE, error))
    elif os.path.isfile(source):
        with open(source, "rb") as f:
            data = f.read(MAX_EXPORT_BYTES)
        if not data.startswith(MAGIC):
            raise Refused("%s: %s is neither a ZIP file nor a stand-in export." % (NOTE, one_line(source)))
        found.append((os.path.basename(source), data))
    else:
        raise Refused("%s: no save export at %s." % (NOTE, one_line(source)))
    found.sort(key=lambda item: item[0])
    if not found:
        raise Refused("%s: no stand-in exports (*%s) in %s." % (NOTE, SUFFIX, one_line(source)))
    return found


def decode_export(data):
    """(platform, kind, name, body), or None when the bytes are not a stand-in export."""
    if not data.startswith(MAGIC) or b"\n\n" not in data:
        return None
    head, body = data[len(MAGIC):].split(b"\n\n", 1)
    fields = {}
    for line in head.split(b"\n"):
        key, _, value = line.partition(b"=")
        fields[key.decode("ascii", "replace")] = value.decode("utf-8", "replace")
    platform, kind, name = fields.get("platform"), fields.get("kind"), fields.get("name", "")
    if platform not in ("xbox", "ps2") or kind not in ("profile", "options"):
        return None
    if kind == "options":
        name = OPTIONS
    elif not NAME_RULE.match(name) or name in (OPTIONS,) or name.startswith("import-backup-"):
        return None
    return platform, kind, name, body


def one_line(text):
    return str(text).replace("\r", " ").replace("\n", " ")


# ---- The plan ----------------------------------------------------------------------------------

def plan(exports, save_dir, include_options, force):
    """One row per export: dict(name, platform, action, body, apply)."""
    rows, seen = [], set()
    for relative, data in exports:
        decoded = decode_export(data)
        if decoded is None:
            rows.append({"name": os.path.basename(relative), "platform": "?", "action": "skip: not a stand-in export",
                         "apply": None})
            continue
        platform, kind, name, body = decoded
        row = {"name": name, "platform": "Xbox" if platform == "xbox" else "PS2", "body": body, "apply": None,
               "source": relative}
        target = os.path.join(save_dir, name)
        if name.lower() in seen:
            row["action"] = "skip: same name twice"
        elif kind == "options" and not include_options:
            row["action"] = "skip: shared unlocks not included"
        elif os.path.lexists(target):
            if force:
                row["action"], row["apply"] = "replace after backup", "replace"
            else:
                row["action"] = "skip: exists"
        else:
            row["action"], row["apply"] = "import", "import"
        seen.add(name.lower())
        rows.append(row)
    return rows


def token_of(exports, rows, save_dir, include_options, force):
    digest = hashlib.sha256()
    digest.update(b"tarvo-stand-in-save-import 1\0")
    digest.update(("options=%d\0force=%d\0" % (include_options, force)).encode())
    digest.update(os.path.abspath(save_dir).encode("utf-8", "surrogateescape") + b"\0")
    for relative, data in exports:
        digest.update(relative.encode("utf-8", "surrogateescape") + b"\0%d\0" % len(data))
        digest.update(data)
    for row in rows:
        digest.update(("%s\0%s\0" % (row["name"], row["action"])).encode("utf-8", "surrogateescape"))
    return digest.hexdigest()


# ---- Writing -----------------------------------------------------------------------------------

def remove_if_empty(folder):
    try:
        os.rmdir(folder)
    except OSError:
        pass


def backup_folder(save_dir):
    stamp = time.strftime("%Y%m%d-%H%M%S")
    for n in range(1000):
        path = os.path.join(save_dir, "import-backup-" + stamp + ("" if n == 0 else "-%d" % n))
        try:
            os.mkdir(path, 0o700)
            return path
        except FileExistsError:
            continue
    raise Refused("%s: could not make a backup folder in %s." % (NOTE, save_dir), 1)


STAGING_PREFIX, STAGING_SUFFIX = ".import-", ".new"


def remove_entry(path):
    """Removes a file, a link (never what it points to) or a folder with everything in it."""
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    else:
        os.remove(path)


def clear_leftovers(save_dir):
    """Removes the staging folders an import that was killed part way left in the save folder."""
    try:
        names = os.listdir(save_dir)
    except FileNotFoundError:
        return
    for name in names:
        if name.startswith(STAGING_PREFIX) and name.endswith(STAGING_SUFFIX):
            remove_entry(os.path.join(save_dir, name))


def write_profile(save_dir, row):
    """Writes the profile into a fresh sibling folder, then renames it into place. On a failure the
    sibling folder is removed again."""
    name = row["name"]
    staging = os.path.join(save_dir, STAGING_PREFIX + name + STAGING_SUFFIX)
    if os.path.lexists(staging):
        raise Refused("%s: %s is in the way." % (NOTE, staging), 1)
    os.mkdir(staging, 0o755)
    try:
        data_name = "options.dat" if name == OPTIONS else "profile.dat"
        origin = ("%s export %s\n%s\n" % (row["platform"], row["source"], NOTE)).encode()
        for file_name, data in ((data_name, row["body"]), ("origin.txt", origin)):
            fd = os.open(os.path.join(staging, file_name), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW,
                         0o644)
            with os.fdopen(fd, "wb") as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
        fault = os.environ.get("TARVO_STAND_IN_SAVE_FAULT", "")
        if fault == "write:" + name:
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), os.path.join(staging, data_name))
        os.rename(staging, os.path.join(save_dir, name))
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise


def replace_profile(save_dir, backup, row):
    """Moves the old profile into the backup folder and writes the new one; when writing fails, the
    old profile is put back before the failure is reported."""
    target, kept = os.path.join(save_dir, row["name"]), os.path.join(backup, row["name"])
    os.rename(target, kept)
    try:
        write_profile(save_dir, row)
    except (Refused, OSError) as error:
        text = error.message if isinstance(error, Refused) else "%s: %s." % (NOTE, error)
        try:
            os.rename(kept, target)
            text += " The old %s profile was put back." % row["name"]
        except OSError as restore_error:
            text += " The old %s profile is in %s (%s)." % (row["name"], backup, restore_error.strerror)
        raise Refused(text, 1) from error


def apply_plan(rows, save_dir):
    os.makedirs(save_dir, exist_ok=True)
    clear_leftovers(save_dir)
    backup = None
    imported = replaced = 0
    for row in rows:
        if row["apply"] == "replace":
            if backup is None:
                backup = backup_folder(save_dir)
            try:
                replace_profile(save_dir, backup, row)
            except Refused:
                if not replaced:
                    remove_if_empty(backup)
                raise
            row["action"] = "replaced (old copy in %s)" % os.path.basename(backup)
            replaced += 1
        elif row["apply"] == "import":
            write_profile(save_dir, row)
            row["action"] = "imported"
            imported += 1
        else:
            row["action"] = row["action"].replace("skip:", "skipped:")
    return imported, replaced, backup


# ---- result.ini --------------------------------------------------------------------------------

def write_report(path, message, status, token=None, rows=(), count=None):
    lines = ["[import]", "message=" + one_line(message), "status=" + status]
    if token is not None:
        lines.append("token=" + token)
    if count is not None:
        lines.append("count=%d" % count)
    for i, row in enumerate(rows):
        lines += ["[profile.%d]" % i, "name=" + one_line(row["name"]), "platform=" + row["platform"],
                  "action=" + one_line(row["action"])]
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def run(options):
    source, save_dir = options["source"], options["--save-dir"]
    include_options, force = options["--include-options"], options["--force"]
    exports = read_exports(source)
    rows = plan(exports, save_dir, include_options, force)
    token = token_of(exports, rows, save_dir, include_options, force)
    count = sum(1 for row in rows if row["apply"])
    label = one_line(os.path.basename(os.path.normpath(source)) or source)
    if options["--dry-run"]:
        if count:
            message = "%s: %d profile(s) from %s can be imported. Nothing was changed yet." % (NOTE, count, label)
        else:
            message = "%s: nothing to import from %s. Nothing was changed." % (NOTE, label)
        return 0, message, "preview", token, rows, count
    if options["--expect"] != token:
        raise Refused("%s: the saves or the destination changed since they were checked, so nothing was "
                      "imported. Check saves again." % NOTE, 3)
    imported, replaced, backup = apply_plan(rows, save_dir)
    message = "%s: imported %d and replaced %d profile(s) into %s." % (NOTE, imported, replaced, one_line(save_dir))
    if backup:
        message += " Old copies are in %s." % one_line(backup)
    return 0, message, "imported", None, rows, None


# ---- Samples -----------------------------------------------------------------------------------

def export_bytes(platform, kind, name, body):
    return MAGIC + ("platform=%s\nkind=%s\nname=%s\n\n" % (platform, kind, name)).encode() + body


def make_samples(folder):
    """An Xbox export folder with two profiles, and a PS2 ZIP with a profile and shared unlocks."""
    xbox = os.path.join(folder, "xbox-export")
    os.makedirs(xbox, exist_ok=True)
    for name, body in (("Kel", b"story chapter 4, 12 fighters unlocked\n"), ("Ria", b"story chapter 9\n")):
        with open(os.path.join(xbox, name.lower() + SUFFIX), "wb") as f:
            f.write(export_bytes("xbox", "profile", name, body))
    with zipfile.ZipFile(os.path.join(folder, "ps2-export.zip"), "w") as archive:
        archive.writestr("Tovan" + SUFFIX, export_bytes("ps2", "profile", "Tovan", b"story chapter 2\n"))
        archive.writestr("options" + SUFFIX, export_bytes("ps2", "options", OPTIONS, b"venues=7 music=21\n"))


def main(argv):
    if len(argv) == 2 and argv[0] == "--make-samples":
        make_samples(argv[1])
        return 0
    args_file = os.environ.get("TARVO_STAND_IN_SAVE_ARGS")
    if args_file:
        with open(args_file, "w", encoding="utf-8") as f:
            json.dump(argv, f)
    print("[SAVE-IMPORT] %s: %s" % (NOTE, " ".join(repr(a) for a in argv)), file=sys.stderr, flush=True)
    try:
        options = parse(argv)
    except Refused as refused:
        print(refused.message, file=sys.stderr)
        return refused.status
    hold = os.environ.get("TARVO_STAND_IN_SAVE_HOLD_MS", "")
    if hold.strip():
        time.sleep(int(hold) / 1000.0)
    fault = os.environ.get("TARVO_STAND_IN_SAVE_FAULT", "")
    if fault == "signal":
        os.kill(os.getpid(), signal.SIGKILL)
    if fault == "no-result":
        return 0
    if fault == "litter":
        folder = os.path.dirname(options["--report"])
        os.makedirs(os.path.join(folder, "litter", "deeper"), exist_ok=True)
        for i in range(200):
            with open(os.path.join(folder, "litter", "deeper" if i % 2 else "", "file-%d" % i), "w") as f:
                f.write("left behind\n")
    try:
        status, message, state, token, rows, count = run(options)
    except Refused as refused:
        status, message, state, token, rows, count = refused.status, refused.message, "failed", None, (), None
    except OSError as error:
        status, message, state, token, rows, count = 1, "%s: %s" % (NOTE, error), "failed", None, (), None
    if fault.startswith("exit:"):
        status = int(fault[5:])
    write_report(options["--report"], message, state, token, rows, count)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
