"""Development payload: a stand-in for the setup engine's app-update operations.

This reaches no network and knows nothing of the project's real releases. A local folder named by
TARVO_STAND_IN_RELEASES stands in for the release feed. In that folder:
  feed.txt   key=value lines: version=, tag=, url= (what "--check-app-update" reports), file= (the
             offered AppImage's file name in this folder) and sha256= (its checksum)
  the AppImage that file= names

Environment knobs (for tests and demos):
  TARVO_STAND_IN_RELEASES     the stand-in release folder; without it a check fails (exit 1)
  TARVO_STAND_IN_DOWNLOAD_MS  pause in milliseconds per 256 KiB copied (default 0)
"""

import hashlib
import json
import os
import time

NOTE = "development payload stand-in, not the project's releases"
CHUNK = 256 * 1024


def _setup_files_version(payload):
    try:
        with open(os.path.join(payload, "manifest.json"), encoding="utf-8") as f:
            return str(json.load(f).get("version", ""))
    except (OSError, ValueError, AttributeError):
        return ""


def _read_feed(run):
    """The feed's key=value lines, or None (logged) when there is no readable feed."""
    folder = os.environ.get("TARVO_STAND_IN_RELEASES", "")
    if not folder:
        run.log("No release feed: TARVO_STAND_IN_RELEASES is not set (%s)" % NOTE)
        return None, folder
    feed = {}
    try:
        with open(os.path.join(folder, "feed.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                key, sep, value = line.rstrip("\r\n").partition("=")
                if sep:
                    feed[key] = value
    except OSError as error:
        run.log("The release feed in %s could not be read: %s (%s)" % (folder, error, NOTE))
        return None, folder
    return feed, folder


def check_app_update(run):
    """Writes current=, version=, tag= and url= into the result file named by --check-app-update."""
    feed, folder = _read_feed(run)
    if feed is None:
        return 1
    current = _setup_files_version(run.options["--payload"])
    lines = ["current=" + current] + [key + "=" + feed[key] for key in ("version", "tag", "url") if key in feed]
    with open(run.options["--check-app-update"], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    run.log("The release feed in %s offers %s; these setup files are %s (%s)"
            % (folder, feed.get("version", "nothing"), current, NOTE))
    return 0


def _copy_with_checksum(run, source, part, tag):
    digest = hashlib.sha256()
    pause = int(os.environ.get("TARVO_STAND_IN_DOWNLOAD_MS", "0") or "0") / 1000.0
    total = max(os.path.getsize(source), 1)
    done = 0
    with open(source, "rb") as src, open(part, "wb") as dst:
        while True:
            run.check_cancel()
            chunk = src.read(CHUNK)
            if not chunk:
                return digest.hexdigest()
            dst.write(chunk)
            digest.update(chunk)
            done += len(chunk)
            run.status("Downloading %s: %d%% (%s: copied from a local folder)" % (tag, done * 100 // total, NOTE))
            time.sleep(pause)


def stage_app(run):
    """Copies the offered AppImage into --stage-dir as TarvoRecompiled.AppImage, checksum verified."""
    tag = run.options["--stage-app"]
    stage_dir = run.options["--stage-dir"]
    feed, folder = _read_feed(run)
    if feed is None:
        run.status("No release feed is set up for the development payload.")
        return 1
    if feed.get("tag") != tag or not feed.get("file"):
        run.log("Release %r is not in the feed in %s (%s)" % (tag, folder, NOTE))
        run.status("Release %s was not found." % tag)
        return 1
    source = os.path.join(folder, os.path.basename(feed["file"]))
    os.makedirs(stage_dir, exist_ok=True)
    part = os.path.join(stage_dir, "TarvoRecompiled.AppImage.part")
    try:
        checksum = _copy_with_checksum(run, source, part, tag)
    except OSError as error:
        run.log("Copying %s failed: %s (%s)" % (source, error, NOTE))
        run.status("The new app could not be downloaded (%s)." % (error.strerror or error))
        return 1
    if checksum != feed.get("sha256", "").strip().lower():
        os.remove(part)
        run.log("Checksum mismatch for %s: %s, the feed says %r (%s)" % (source, checksum, feed.get("sha256"), NOTE))
        run.status("The downloaded app does not match the release's checksum. Nothing was changed.")
        return 1
    os.chmod(part, 0o755)
    os.replace(part, os.path.join(stage_dir, "TarvoRecompiled.AppImage"))
    run.log("Staged %s from %s, checksum verified (%s)" % (tag, source, NOTE))
    run.status("Downloaded and verified %s" % tag)
    return 0
