#!/usr/bin/env python3
"""A local HTTPS release service in the shape of the real one, for the update tests and demos.

    release_server.py DIR APP_FILE TAG [PORT]

Makes a certificate authority and a server certificate (127.0.0.1 and localhost) in DIR (made
private when missing) with
openssl (DIR/ca.pem is what a client trusts through SSL_CERT_FILE), listens on 127.0.0.1 (PORT, or
any free port), prints the port on its first line of output and serves until it is stopped. Every
request is appended to DIR/requests.log as one JSON line (host, path, headers).

The first path segment picks how the service behaves, so one server covers every case; a client
uses https://127.0.0.1:PORT/<mode> as the API root:
  /<mode>/repos/<owner>/<repo>/releases/latest and .../releases/tags/<TAG>
        the release TAG: its page, the AppImage asset (APP_FILE's bytes) and a SHA256SUMS asset;
        an ETag, and 304 to a request that sends it back in If-None-Match
  /<mode>/download/<TAG>/<name>   redirects to https://localhost:PORT/<mode>/objects/<name>
  /<mode>/objects/<name>          the asset's bytes
Modes:
  good        as above            digest      the asset's "digest" field, no SHA256SUMS
  badsum      a wrong SHA256SUMS  nosum       neither
  slow        the app in 16 KiB pieces every 0.1 s
  stall       half the app, then nothing (the connection stays open)
  short       half the app, then the connection closes (Content-Length says all)
  ratelimit   403 with x-ratelimit-remaining 0 to the API
  error500    500 to the API      prerelease  the release is marked as a pre-release
"""

import hashlib
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

MODES = {"good", "digest", "badsum", "nosum", "slow", "stall", "short", "ratelimit", "error500", "prerelease"}


def make_certificates(folder):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key, ca, key, csr, cert = (os.path.join(folder, name) for name in
                                  ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Release test CA")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
            "-days", "2", "-extfile", ext)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "release-test"

    def log_message(self, *args):
        pass

    def record(self):
        entry = {"host": self.headers.get("Host", ""), "path": self.path, "headers": dict(self.headers.items())}
        with self.server.lock, open(self.server.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def send(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        parts = urllib.parse.urlsplit(self.path).path.split("/")
        if len(parts) < 3 or parts[1] not in MODES:
            return self.send(404, b'{"message": "Not Found"}')
        mode, rest = parts[1], parts[2:]
        if rest[0] == "repos":
            return self.api(mode, rest)
        if rest[0] == "download" and len(rest) == 3:
            return self.send(302, headers=[("Location", "https://localhost:%d/%s/objects/%s"
                                            % (self.server.server_port, mode, rest[2]))])
        if rest[0] == "objects" and len(rest) == 2:
            return self.object(mode, rest[1])
        self.send(404, b'{"message": "Not Found"}')

    def api(self, mode, rest):
        tag = self.server.tag
        if len(rest) < 5 or rest[3] != "releases" or rest[4:] not in (["latest"], ["tags", tag]):
            return self.send(404, b'{"message": "Not Found"}')
        if mode == "ratelimit":
            reset = int(time.time()) + 1800
            return self.send(403, b'{"message": "API rate limit exceeded"}',
                             [("x-ratelimit-limit", "60"), ("x-ratelimit-remaining", "0"),
                              ("x-ratelimit-reset", str(reset))])
        if mode == "error500":
            return self.send(500, b'{"message": "Server Error"}')
        etag = '"%s-%s"' % (mode, self.server.sha256[:16])
        if self.headers.get("If-None-Match") == etag:
            return self.send(304, headers=[("ETag", etag)])
        self.send(200, json.dumps(self.release(mode, rest[1], rest[2])).encode(),
                  [("Content-Type", "application/json"), ("ETag", etag)])

    def release(self, mode, owner, repo):
        base = "https://127.0.0.1:%d/%s" % (self.server.server_port, mode)
        tag = self.server.tag
        app = {"name": self.server.app_name, "size": len(self.server.app),
               "content_type": "application/octet-stream",
               "browser_download_url": "%s/download/%s/%s" % (base, tag, self.server.app_name)}
        assets = [app]
        if mode == "digest":
            app["digest"] = "sha256:" + self.server.sha256
        elif mode != "nosum":
            assets.append({"name": "SHA256SUMS", "size": 100, "content_type": "text/plain",
                           "browser_download_url": "%s/download/%s/SHA256SUMS" % (base, tag)})
        return {"tag_name": tag, "name": tag, "draft": False, "prerelease": mode == "prerelease",
                "html_url": "https://127.0.0.1:%d/%s/%s/releases/tag/%s" % (self.server.server_port, owner, repo, tag),
                "published_at": "2026-01-01T00:00:00Z", "assets": assets}

    def object(self, mode, name):
        if name == "SHA256SUMS":
            digest = "0" * 64 if mode == "badsum" else self.server.sha256
            return self.send(200, ("%s  %s\n" % (digest, self.server.app_name)).encode())
        if name != self.server.app_name:
            return self.send(404, b"Not Found")
        app = self.server.app
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(app)))
        self.end_headers()
        if mode == "slow":
            for at in range(0, len(app), 16 * 1024):
                self.wfile.write(app[at:at + 16 * 1024])
                self.wfile.flush()
                time.sleep(0.1)
            return
        if mode in ("stall", "short"):
            self.wfile.write(app[:len(app) // 2])
            self.wfile.flush()
            if mode == "stall":
                time.sleep(120)
            return
        self.wfile.write(app)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that goes away mid-answer (a cancelled or timed-out download) is expected


def exit_with_parent():
    """Ends the server when the process that started it has gone (a test killed half-way)."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main(argv):
    folder, app_file, tag = argv[:3]
    port = int(argv[3]) if len(argv) > 3 else 0
    os.makedirs(folder, mode=0o700, exist_ok=True)
    cert, key = make_certificates(folder)
    server = Server(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(app_file, "rb") as f:
        server.app = f.read()
    server.app_name = os.path.basename(app_file)
    server.sha256 = hashlib.sha256(server.app).hexdigest()
    server.tag = tag
    server.lock = threading.Lock()
    server.log_path = os.path.join(folder, "requests.log")
    threading.Thread(target=exit_with_parent, daemon=True).start()
    print(server.server_port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
