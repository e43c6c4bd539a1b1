"""Certificate files for the TLS tests, made with the openssl command line tool.

Each file holds what the program expects in one PEM file: the certificate chain, then the
private key. A certificate whose validity ended in the past is signed through `openssl ca`,
which alone takes explicit start and end dates in this OpenSSL version.
"""

import datetime
import os
import subprocess
import tempfile

CA_CONFIG = """\
[ca]
default_ca = throwaway

[throwaway]
dir = {dir}
database = {dir}/index.txt
new_certs_dir = {dir}
serial = {dir}/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = copy
email_in_dn = no

[anything]
commonName = supplied

[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
"""


def _openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise AssertionError("openssl %s failed:\n%s" % (" ".join(args), done.stderr.decode()))


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def new_key(workdir, name, kind="ec"):
    """A private key file; `kind` is "ec" (P-256) or "rsa" (2048 bits)."""
    path = os.path.abspath(os.path.join(workdir, name))
    if kind == "ec":
        _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-out", path, cwd=workdir)
    else:
        _openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                 "-out", path, cwd=workdir)
    return path


def self_signed(key_path, common_name="localhost", not_after=None):
    """A self-signed server certificate for localhost and 127.0.0.1, in PEM.

    Without `not_after` it is valid from now for 30 days; with it (a UTC datetime) it was
    valid from 30 days before that until that moment.
    """
    with tempfile.TemporaryDirectory(prefix="kinetrope-ca-") as ca:
        config = os.path.join(ca, "ca.cnf")
        with open(config, "w") as f:
            f.write(CA_CONFIG.format(dir=ca))
        open(os.path.join(ca, "index.txt"), "w").close()
        with open(os.path.join(ca, "serial"), "w") as f:
            f.write("%032x\n" % int.from_bytes(os.urandom(15), "big"))
        _openssl("req", "-new", "-key", key_path, "-subj", "/CN=" + common_name,
                 "-out", "request.pem", cwd=ca)
        if not_after is None:
            now = datetime.datetime.now(datetime.timezone.utc)
            not_before, not_after = now - datetime.timedelta(hours=1), now + datetime.timedelta(
                days=30)
        else:
            not_before = not_after - datetime.timedelta(days=30)
        stamp = "%Y%m%d%H%M%SZ"
        _openssl("ca", "-batch", "-config", config, "-selfsign", "-keyfile", key_path,
                 "-in", "request.pem", "-out", "certificate.pem", "-notext",
                 "-extensions", "leaf", "-startdate", not_before.strftime(stamp),
                 "-enddate", not_after.strftime(stamp), cwd=ca)
        return _read(os.path.join(ca, "certificate.pem"))


def write_pem(workdir, name, certificate, key_path):
    """Writes `name` in `workdir` with the certificate followed by the key; returns its path."""
    path = os.path.join(workdir, name)
    with open(path, "wb") as f:
        f.write(certificate + _read(key_path))
    return path


def server_pem(workdir, name, common_name="localhost", not_after=None, kind="ec"):
    """A matching certificate and key in `name`; returns (pem path, certificate PEM)."""
    key = new_key(workdir, name + ".key", kind)
    certificate = self_signed(key, common_name, not_after)
    path = write_pem(workdir, name, certificate, key)
    os.remove(key)
    return path, certificate
