"""Runs at the start of the payload's bundled interpreter.

The bundled OpenSSL looks for certificates where the building system keeps them, which other
distributions do not share. This points it, and every program the payload starts, at the first
certificate bundle the machine has; a SSL_CERT_FILE already set is left as it is.
"""
import os

CERT_BUNDLES = (
    "/etc/ssl/certs/ca-certificates.crt",  # Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",  # Fedora, RHEL
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  # Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",  # openSUSE
    "/var/lib/ca-certificates/ca-bundle.pem",  # openSUSE
    "/etc/ssl/cert.pem",  # Arch, Alpine
)


def choose_cert_file(environ, exists=os.path.isfile):
    """The certificate file to use: an explicit SSL_CERT_FILE, else the first bundle found."""
    if environ.get("SSL_CERT_FILE"):
        return environ["SSL_CERT_FILE"]
    return next((path for path in CERT_BUNDLES if exists(path)), None)


_chosen = choose_cert_file(os.environ)
if _chosen and not os.environ.get("SSL_CERT_FILE"):
    os.environ["SSL_CERT_FILE"] = _chosen
