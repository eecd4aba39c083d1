"""The engine's app-update operations: the project's latest release, and its AppImage downloaded,
checked against the release's SHA-256 and left in the staging folder.

"--check-app-update RESULT" asks the release service for the latest release (drafts and
pre-releases are never offered) and writes current=, version=, tag= and url= lines to RESULT. The
answer's ETag is kept beside RESULT (ETAG_FILE) with what the answer said, so the next check asks
conditionally and a "not modified" costs nothing of the hourly request limit.

"--stage-app TAG --stage-dir DIR" looks the release up by its tag, takes the asset whose name ends in
".AppImage" and its SHA-256 (the asset's own "digest", else the release's SHA256SUMS asset; without
one the download is refused), streams it into DIR with a progress line in the status file, and only
when the checksum matches leaves it there, executable, as TarvoRecompiled.AppImage. The cancel file
stops it within a fraction of a second (exit 6). Every failure leaves a one-line reason in the status
file, exits 1 and leaves nothing half-written.

Environment:
  TARVO_RELEASES_API      the release service's root (default API_ROOT); tests use a local server
  TARVO_RELEASES_TIMEOUT  seconds to wait for an answer and for more data of a download (default 30)
"""

import hashlib
import json
import os
import re
import threading
import time
import urllib.error
import urllib.parse

import web

# The project's releases: the owner and repository on the release service. Change them here.
OWNER = "tarvo-recompiled"
REPO = "TarvoRecompiled"
API_ROOT = "https://api.github.com"

APP_NAME = "TarvoRecompiled.AppImage"
ETAG_FILE = "app-update-etag.json"
USER_AGENT = "TarvoRecompiled-setup-engine"
API_ACCEPT = "application/vnd.github+json"
DEFAULT_TIMEOUT = 30.0
CHUNK = 64 * 1024
JSON_LIMIT = 4 * 1024 * 1024  # a release's answer; far more than any real one
SUMS_LIMIT = 1024 * 1024
TICK = 0.1  # how often the cancel file is looked for
STATUS_EVERY = 0.25  # how often the progress line is rewritten


class Failure(Exception):
    """A failed step: `reason` is the status line (one line), `detail` extra words for the log."""

    def __init__(self, reason, detail=""):
        super().__init__(reason)
        self.reason = reason
        self.detail = detail


class NotModified(Exception):
    pass


class WriteFailed(Exception):
    """Writing the downloaded bytes failed (disk full, ...): carries the OSError."""

    def __init__(self, error):
        super().__init__(error)
        self.error = error


#---------------------------------------------------------------------------------------------------
# The release service
#---------------------------------------------------------------------------------------------------

def api_root():
    return (os.environ.get("TARVO_RELEASES_API", "").strip() or API_ROOT).rstrip("/")


def timeout():
    try:
        value = float(os.environ.get("TARVO_RELEASES_TIMEOUT", ""))
    except ValueError:
        return DEFAULT_TIMEOUT
    return value if value > 0 else DEFAULT_TIMEOUT


def release_url(which):
    return "%s/repos/%s/%s/releases/%s" % (api_root(), OWNER, REPO, which)


def api_headers(agent_version):
    return {"Accept": API_ACCEPT, "User-Agent": "%s/%s" % (USER_AGENT, agent_version or "dev")}


def rate_limit_reason(headers):
    """The status line for an answer that says the hourly request limit is used up, else ""."""
    if headers.get("x-ratelimit-remaining", "").strip() != "0":
        return ""
    try:
        when = time.strftime("%H:%M", time.localtime(int(headers.get("x-ratelimit-reset", "").strip())))
    except (ValueError, OverflowError, OSError):
        return "The release service's request limit is used up. Try again in an hour."
    return "The release service's request limit is used up. Try again after %s." % when


def http_failure(error, what):
    """A Failure for an HTTP error answer to the request for `what` (a release or a file)."""
    if error.code in (403, 429):
        limited = rate_limit_reason(error.headers)
        if limited:
            reset = error.headers.get("x-ratelimit-reset")
            return Failure(limited, "HTTP %d, limit resets at %s" % (error.code, reset))
    if error.code == 404:
        return Failure("%s was not found on the release service (HTTP 404)." % what)
    if 500 <= error.code < 600:
        return Failure("The release service had a problem (HTTP %d). Try again later." % error.code)
    what = what[:1].lower() + what[1:]
    return Failure("The release service refused the request for %s (HTTP %d)." % (what, error.code))


def reach_failure(error, url):
    return Failure("The release service could not be reached: %s." % web.failure_reason(error),
                   "%s: %r" % (web.host_of(url), error))


def read_limited(response, limit, url):
    body = response.read(limit + 1)
    if len(body) > limit:
        raise Failure("The release service sent an answer too large to be a release.", url)
    return body


def get_json(url, headers, what):
    """The JSON answer to a GET and its ETag. Raises NotModified on 304, Failure otherwise."""
    try:
        with web.open_url(url, headers, timeout()) as response:
            body = read_limited(response, JSON_LIMIT, url)
            etag = response.headers.get("ETag", "")
    except urllib.error.HTTPError as error:
        if error.code == 304:
            raise NotModified() from None
        raise http_failure(error, what) from None
    except web.NETWORK_ERRORS as error:
        raise reach_failure(error, url) from None
    try:
        answer = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise Failure("The release service's answer could not be read.", url) from None
    if not isinstance(answer, dict):
        raise Failure("The release service's answer could not be read.", url)
    return answer, etag


#---------------------------------------------------------------------------------------------------
# What a release offers
#---------------------------------------------------------------------------------------------------

def version_of(tag):
    return tag[1:] if tag.startswith("v") else tag


def one_line(value):
    """A text from the answer fit for a key=value line: a string without line breaks, else ""."""
    return value if isinstance(value, str) and not re.search(r"[\x00-\x1f\x7f]", value) else ""


def web_address(value):
    """An http(s) address from the answer, else "": nothing else is downloaded or opened."""
    value = one_line(value)
    return value if urllib.parse.urlsplit(value).scheme in ("https", "http") else ""


def app_asset(release):
    for asset in release.get("assets") or []:
        if isinstance(asset, dict) and one_line(asset.get("name")).endswith(".AppImage"):
            return asset
    return None


def summary_of(release):
    """What the check needs of a release answer (kept with the ETag for a later 304)."""
    return {
        "tag": one_line(release.get("tag_name")),
        # The launcher opens this address in the desktop's browser: web pages only.
        "url": web_address(release.get("html_url")),
        "draft": release.get("draft") is True,
        "prerelease": release.get("prerelease") is True,
        "app": app_asset(release) is not None,
    }


def offered(summary):
    """Why the release is not offered, or "" when it is."""
    if not summary.get("tag"):
        return "it has no usable tag"
    if summary.get("draft") or summary.get("prerelease"):
        return "it is a draft or a pre-release"
    if not summary.get("app"):
        return "it has no AppImage"
    return ""


def asset_sha256(release, asset, agent_version):
    """The asset's SHA-256 in lower-case hex: its "digest", else its line in SHA256SUMS."""
    digest = asset.get("digest")
    if isinstance(digest, str) and digest.lower().startswith("sha256:"):
        value = digest[7:].strip().lower()
        if re.fullmatch(r"[0-9a-f]{64}", value):
            return value
    sums = next((a for a in release.get("assets") or []
                 if isinstance(a, dict) and a.get("name") == "SHA256SUMS"), None)
    url = web_address(sums.get("browser_download_url")) if sums else ""
    if not url:
        return ""
    try:
        with web.open_url(url, download_headers(agent_version), timeout()) as response:
            text = read_limited(response, SUMS_LIMIT, url).decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        raise http_failure(error, "The release's SHA256SUMS") from None
    except web.NETWORK_ERRORS as error:
        raise reach_failure(error, url) from None
    for line in text.splitlines():
        match = re.fullmatch(r"([0-9a-fA-F]{64}) [ *](.+)", line.strip())
        if match and match.group(2) == asset.get("name"):
            return match.group(1).lower()
    return ""


def download_headers(agent_version):
    return {"Accept": "application/octet-stream", "User-Agent": "%s/%s" % (USER_AGENT, agent_version or "dev")}


#---------------------------------------------------------------------------------------------------
# The check
#---------------------------------------------------------------------------------------------------

def setup_files_version(payload):
    try:
        with open(os.path.join(payload, "manifest.json"), encoding="utf-8") as f:
            return str(json.load(f).get("version", ""))
    except (OSError, ValueError, AttributeError):
        return ""


def write_whole(path, text):
    part = path + ".part"
    with open(part, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(part, path)


def read_etag_memo(path, url):
    try:
        with open(path, encoding="utf-8") as f:
            memo = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(memo, dict) or memo.get("url") != url or not one_line(memo.get("etag")):
        return None
    kept = memo.get("release")
    if not isinstance(kept, dict):
        return None
    memo["release"] = {"tag": one_line(kept.get("tag")), "url": web_address(kept.get("url")),
                       "draft": kept.get("draft") is not False, "prerelease": kept.get("prerelease") is not False,
                       "app": kept.get("app") is True}
    return memo


def check_app_update(run):
    """Writes current=, and for an offered release version=, tag= and url=, into the result file."""
    result_path = run.options["--check-app-update"]
    current = setup_files_version(run.options["--payload"])
    url = release_url("latest")
    memo_path = os.path.join(os.path.dirname(result_path), ETAG_FILE)
    memo = read_etag_memo(memo_path, url)
    headers = api_headers(current)
    if memo:
        headers["If-None-Match"] = memo["etag"]
    run.log("Asking %s for the latest release" % url)
    try:
        release, etag = get_json(url, headers, "The latest release")
        summary = summary_of(release)
        if one_line(etag):
            try:
                write_whole(memo_path, json.dumps({"url": url, "etag": etag, "release": summary}) + "\n")
            except OSError as error:
                run.log("The release's ETag could not be kept in %s: %s" % (memo_path, error.strerror or error))
    except NotModified:
        if memo is None:
            run.log("The update check failed: the release service answered 304 to a plain request")
            return 1
        summary = memo["release"]
        run.log("The latest release is unchanged since the last check (ETag %s)" % memo["etag"])
    except Failure as failure:
        run.log("The update check failed: %s%s" % (failure.reason, " (%s)" % failure.detail if failure.detail else ""))
        return 1
    lines = ["current=" + current]
    why_not = offered(summary)
    if why_not:
        run.log("The latest release %r is not offered: %s" % (summary.get("tag"), why_not))
    else:
        lines += ["version=" + version_of(summary["tag"]), "tag=" + summary["tag"], "url=" + summary["url"]]
        run.log("The latest release is %s; these setup files are %s" % (summary["tag"], current or "unknown"))
    try:
        write_whole(result_path, "\n".join(lines) + "\n")
    except OSError as error:
        run.log("The update check's result could not be written to %s: %s" % (result_path, error.strerror or error))
        return 1
    return 0


#---------------------------------------------------------------------------------------------------
# The download
#---------------------------------------------------------------------------------------------------

def megabytes(count):
    return "%.1f" % (count / 1e6)


class Transfer:
    """Streams one URL into an open file on a worker thread, hashing as it goes."""

    def __init__(self, url, out, expected_size, agent_version):
        self.url = url
        self.out = out
        self.total = expected_size
        self.agent_version = agent_version
        self.done = 0
        self.sha256 = hashlib.sha256()
        self.stop = threading.Event()

    def progress_line(self, label):
        if self.total:
            return "Downloading %s: %d %% (%s of %s MB)" % (
                label, min(self.done * 100 // self.total, 100), megabytes(self.done), megabytes(self.total))
        return "Downloading %s: %s MB" % (label, megabytes(self.done))

    def __call__(self):
        try:
            with web.open_url(self.url, download_headers(self.agent_version), timeout()) as response:
                length = response.headers.get("Content-Length", "")
                if length.isdigit():
                    self.total = int(length)
                while not self.stop.is_set():
                    chunk = response.read1(CHUNK)
                    if not chunk:
                        break
                    try:
                        self.out.write(chunk)
                    except OSError as error:
                        raise WriteFailed(error) from None
                    self.sha256.update(chunk)
                    self.done += len(chunk)
                    if self.total and self.done > self.total:
                        raise Failure("The download sent more than the release's app. Nothing was changed.")
        except urllib.error.HTTPError as error:
            raise http_failure(error, "The release's app") from None
        except web.TIMEOUT_ERRORS:
            raise Failure("The download stalled: no data arrived for %g s. Nothing was changed." % timeout()) from None
        except web.NETWORK_ERRORS as error:
            raise Failure("The new app could not be downloaded: %s. Nothing was changed."
                          % web.failure_reason(error), repr(error)) from None
        if self.total and self.done < self.total:
            raise Failure("The download ended early (%s of %s MB). Nothing was changed."
                          % (megabytes(self.done), megabytes(self.total)))


def in_background(run, work, tick=None):
    """Runs `work` on a worker thread, looking for the cancel file every TICK seconds and calling
    `tick` every STATUS_EVERY seconds. Returns its result or raises what it raised; a cancel raises
    Stopped(6) at once and leaves the worker behind (a daemon, its file already gone)."""
    outcome = {}

    def body():
        try:
            outcome["value"] = work()
        except BaseException as error:  # handed to the main thread
            outcome["error"] = error

    worker = threading.Thread(target=body, daemon=True)
    worker.start()
    last = 0.0
    while True:
        worker.join(TICK)
        if not worker.is_alive():
            break
        run.check_cancel()
        if tick and time.monotonic() - last >= STATUS_EVERY:
            tick()
            last = time.monotonic()
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("value")


def remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


def stage_app(run):
    """Leaves the release's verified AppImage as --stage-dir/TarvoRecompiled.AppImage."""
    tag = run.options["--stage-app"]
    stage_dir = run.options["--stage-dir"]
    agent_version = setup_files_version(run.options["--payload"])
    label = "v" + version_of(tag)
    part = os.path.join(stage_dir, APP_NAME + ".part")
    made_dir = not os.path.isdir(stage_dir)
    transfer = None
    try:
        run.status("Looking up release %s..." % label)
        url = release_url("tags/" + urllib.parse.quote(tag, safe=""))
        release, _ = in_background(run, lambda: get_json(url, api_headers(agent_version), "Release " + label))
        asset = app_asset(release)
        app_url = web_address(asset.get("browser_download_url")) if asset else ""
        if not app_url:
            raise Failure("Release %s has no AppImage to download." % label)
        expected = in_background(run, lambda: asset_sha256(release, asset, agent_version))
        if not expected:
            raise Failure("Release %s publishes no checksum for its app, so it was not downloaded." % label)
        size = asset.get("size") if isinstance(asset.get("size"), int) and asset.get("size") > 0 else 0
        os.makedirs(stage_dir, mode=0o700, exist_ok=True)
        run.log("Downloading %s (%s bytes, SHA-256 %s) from %s"
                % (asset["name"], size or "?", expected, app_url))
        with open(part, "wb") as out:
            transfer = Transfer(app_url, out, size, agent_version)
            in_background(run, transfer, lambda: run.status(transfer.progress_line(label)))
            run.status(transfer.progress_line(label))
            out.flush()
            os.fsync(out.fileno())
        if transfer.sha256.hexdigest() != expected:
            raise Failure("The downloaded app does not match the release's checksum. Nothing was changed.",
                          "got %s" % transfer.sha256.hexdigest())
        os.chmod(part, 0o755)
        os.replace(part, os.path.join(stage_dir, APP_NAME))
    except BaseException as error:
        if transfer is not None:
            transfer.stop.set()
        remove_quietly(part)
        if made_dir:
            try:
                os.rmdir(stage_dir)
            except OSError:
                pass
        if isinstance(error, WriteFailed):
            error = error.error
        if isinstance(error, OSError):
            error = Failure("The new app could not be saved in %s (%s). Nothing was changed."
                            % (stage_dir, error.strerror or error))
        if not isinstance(error, Failure):
            raise
        run.log("The download of %s failed: %s%s"
                % (label, error.reason, " (%s)" % error.detail if error.detail else ""))
        run.status(error.reason)
        return 1
    run.log("Staged %s as %s, SHA-256 verified" % (label, os.path.join(stage_dir, APP_NAME)))
    run.status("Downloaded and verified %s" % label)
    return 0
