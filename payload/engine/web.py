"""HTTPS for the payload's programs (the engine's release look-ups and downloads; the mod helper).

Python's standard library over the system's certificate store:
  - SSL_CERT_FILE, when it names a file, is the only trust used (tests and corporate set-ups);
  - otherwise the interpreter's default store;
  - when that store holds nothing (an interpreter built on another distribution looks in its own
    places), the first CA bundle found among the usual distribution paths.
Proxy variables (https_proxy, http_proxy, no_proxy) are honoured by urllib's proxy handler.
Redirects are followed; one that leads to another host carries only the User-Agent, so headers
meant for an API never reach a download host.
"""

import http.client
import os
import socket
import ssl
import urllib.error
import urllib.parse
import urllib.request

CA_BUNDLES = (
    "/etc/ssl/certs/ca-certificates.crt",  # Debian, Ubuntu
    "/etc/pki/tls/certs/ca-bundle.crt",  # Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",  # openSUSE
    "/etc/ssl/cert.pem",  # Arch
)


def _default_store_is_empty(context):
    if context.cert_store_stats().get("x509_ca", 0):
        return False
    # A hashed certificate folder is read lazily, so its certificates do not show in the stats.
    capath = ssl.get_default_verify_paths().capath
    if not capath:
        return True
    try:
        with os.scandir(capath) as entries:
            return not any(True for _ in entries)
    except OSError:
        return True


def ssl_context():
    """A verifying client context over the trust described at the top of this module."""
    cafile = os.environ.get("SSL_CERT_FILE", "")
    if cafile and os.path.isfile(cafile):
        return ssl.create_default_context(cafile=cafile)
    context = ssl.create_default_context()
    if _default_store_is_empty(context):
        for bundle in CA_BUNDLES:
            if os.path.isfile(bundle):
                context.load_verify_locations(cafile=bundle)
                break
    return context


# What a request raises when no usable answer came (HTTPError, a subclass of URLError, is an answer:
# catch it first).
NETWORK_ERRORS = (urllib.error.URLError, OSError, http.client.HTTPException)
# A read or connection that waited past its timeout (socket.timeout is a TimeoutError only from
# Python 3.10 on; the payload's interpreter is 3.9).
TIMEOUT_ERRORS = (TimeoutError, socket.timeout)


def _origin(url):
    parts = urllib.parse.urlsplit(url)
    return (parts.scheme.lower(), parts.hostname, parts.port)


class _Redirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        new = super().redirect_request(req, fp, code, msg, headers, newurl)
        if new is not None and _origin(new.full_url) != _origin(req.full_url):
            agent = req.get_header("User-agent")
            new.headers = {}
            new.unredirected_hdrs = {}
            if agent:
                new.add_header("User-Agent", agent)
        return new


def open_url(url, headers, timeout):
    """Opens `url` with `headers`; `timeout` (seconds) bounds the connection and every read.
    Raises urllib.error.HTTPError for answers outside 200-299 (304 included) and URLError or
    OSError when no answer came."""
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=ssl_context()), _Redirects())
    return opener.open(urllib.request.Request(url, headers=headers), timeout=timeout)


def host_of(url):
    return urllib.parse.urlsplit(url).hostname or url


def failure_reason(error):
    """Why a request got no answer, in a few words for a one-line message."""
    cause = getattr(error, "reason", error) if isinstance(error, urllib.error.URLError) else error
    if isinstance(cause, socket.gaierror):
        return "the server's name was not found"
    if isinstance(cause, ssl.SSLCertVerificationError):
        return "the secure connection failed: " + (cause.verify_message or "certificate not trusted")
    if isinstance(cause, ssl.SSLError):
        return "the secure connection failed (%s)" % (cause.reason or cause)
    if isinstance(cause, TIMEOUT_ERRORS):
        return "no answer in time"
    if isinstance(cause, OSError) and cause.strerror:
        return cause.strerror[:1].lower() + cause.strerror[1:]
    return " ".join(str(cause).split()) or type(cause).__name__
