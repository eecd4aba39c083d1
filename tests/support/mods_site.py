#!/usr/bin/env python3
"""A local stand-in of the community mod site for tests and demos: HTTPS on 127.0.0.1 with a
certificate authority made here with openssl.

    mods_site.py CATALOGUE_FOLDER STATE_FOLDER

CATALOGUE_FOLDER holds packages.json (the site's package list, "{site}" standing for this server's
address) and the ZIPs it names. STATE_FOLDER must be a new private folder: the server writes ca.pem
(trust it with SSL_CERT_FILE), then site.txt (its base address, written last, so its presence
means the server is ready) and appends every request to requests.log. It ends when the process
that started it has gone.

Paths served, as the real site lays them out:
  /c/<community>/api/v1/package/              the list, with ETag and Last-Modified; 304 when unchanged
  /package/download/<owner>/<name>/<version>/ a redirect to /files/<owner>-<name>-<version>.zip
  /files/<file>                               the ZIP

CATALOGUE_FOLDER/control.json, read at every request, changes the answers:
  {"list": A, "download": A} with A one of "ok" (default), "404", "500", "slow" (16 KiB every
  0.1 s), "stall" (half the body, then nothing) and, for downloads, "short" (a body shorter than
  the list says).
"""

import hashlib
import http.server
import json
import os
import re
import ssl
import sys
import threading
import time
from email.utils import formatdate

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_server import exit_with_parent, make_certificates  # noqa: E402  (the release tests' server)

COMMUNITY = "tarvo-recompiled"


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, catalogue, state):
        super().__init__(("127.0.0.1", 0), Handler)
        self.catalogue = catalogue
        self.state = state
        self.base = "https://127.0.0.1:%d" % self.server_address[1]
        self.log_lock = threading.Lock()

    def control(self, key):
        try:
            with open(os.path.join(self.catalogue, "control.json"), encoding="utf-8") as f:
                return str(json.load(f).get(key, "ok"))
        except (OSError, ValueError, AttributeError):
            return "ok"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        site = self.server
        with site.log_lock, open(os.path.join(site.state, "requests.log"), "a", encoding="utf-8") as f:
            f.write("%s if-none-match=%s\n" % (self.path, self.headers.get("If-None-Match", "")))
        if self.path == "/c/%s/api/v1/package/" % COMMUNITY:
            return self.package_list()
        m = re.fullmatch(r"/package/download/([A-Za-z0-9_]+)/([A-Za-z0-9_]+)/([0-9.]+)/", self.path)
        if m:
            self.send_response(302)
            self.send_header("Location", "%s/files/%s-%s-%s.zip" % (site.base, m.group(1), m.group(2), m.group(3)))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        m = re.fullmatch(r"/files/([A-Za-z0-9_.-]+\.zip)", self.path)
        if m and os.path.isfile(os.path.join(site.catalogue, m.group(1))):
            with open(os.path.join(site.catalogue, m.group(1)), "rb") as f:
                return self.answer(f.read(), "application/zip", site.control("download"))
        self.answer(b"not found\n", "text/plain", "404")

    def package_list(self):
        site = self.server
        path = os.path.join(site.catalogue, "packages.json")
        with open(path, encoding="utf-8") as f:
            body = f.read().replace("{site}", site.base).encode()
        etag = '"%s"' % hashlib.sha256(body).hexdigest()[:32]
        mode = site.control("list")
        if mode == "ok" and self.headers.get("If-None-Match") == etag:
            self.send_response(304)
            self.send_header("ETag", etag)
            self.end_headers()
            return
        self.answer(body, "application/json", mode,
                    {"ETag": etag, "Last-Modified": formatdate(os.path.getmtime(path), usegmt=True)})

    def answer(self, body, kind, mode, headers=None):
        if mode in ("404", "500"):
            body = ("the site answered %s\n" % mode).encode()
            self.send_response(int(mode))
        else:
            self.send_response(200)
            for name, value in (headers or {}).items():
                self.send_header(name, value)
        if mode == "short":
            body = body[: len(body) // 2]
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if mode == "slow":
                for at in range(0, len(body), 16384):
                    self.wfile.write(body[at:at + 16384])
                    self.wfile.flush()
                    time.sleep(0.1)
            elif mode == "stall":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                time.sleep(3600)
            else:
                self.wfile.write(body)
        except OSError:
            pass  # the client went away


def main(catalogue, state):
    threading.Thread(target=exit_with_parent, daemon=True).start()
    cert, key = make_certificates(state)
    site = Site(os.path.abspath(catalogue), state)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    site.socket = context.wrap_socket(site.socket, server_side=True)
    with open(os.path.join(state, "site.txt.tmp"), "w") as f:
        f.write(site.base + "\n")
    os.replace(os.path.join(state, "site.txt.tmp"), os.path.join(state, "site.txt"))
    print("Serving %s at %s (trust %s)" % (catalogue, site.base, os.path.join(state, "ca.pem")), flush=True)
    site.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
