#!/usr/bin/env python3
"""An FTP server on a loopback port for the upload tests (pyftpdlib).

Usage: ftp_peer.py ROOT RECORD USER PASSWORD [--tls DIR]
Serves ROOT (with "Customer Logs/Sites/voLog" made in it) to USER/PASSWORD; with --tls it
offers AUTH TLS under a certificate for 127.0.0.1 from a fresh test CA, whose certificate
it writes to DIR/ca.pem. Prints the port, appends one JSON line per login and per stored
file to RECORD, and ends on SIGTERM or after two minutes.
"""
import datetime
import json
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

root, record, user, password = sys.argv[1:5]
tls_dir = sys.argv[6] if len(sys.argv) > 6 and sys.argv[5] == "--tls" else None


def make_certificates(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    import ipaddress

    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Log collector test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    server_pem = os.path.join(folder, "server.pem")
    with open(server_pem, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))
    return server_pem


def note(entry):
    with open(record, "a") as f:
        f.write(json.dumps(entry) + "\n")


base = TLS_FTPHandler if tls_dir else FTPHandler


class Handler(base):
    auth_failed_timeout = 0.05

    def secured(self):
        return bool(getattr(self, "_ssl_established", False))

    def on_login(self, username):
        note({"event": "login", "user": username, "tls": self.secured()})

    def on_login_failed(self, username, password):
        note({"event": "login_failed", "user": username})

    def on_file_received(self, file):
        note({"event": "stored", "user": self.username, "tls": self.secured(),
              "prot": bool(getattr(self, "_prot", False)), "file": os.path.relpath(file, root)})


class DataHandler(TLS_DTPHandler if tls_dir else DTPHandler):
    # A client may start the data connection's TLS handshake before it sends STOR; the
    # stock handler would take that early data for a dropped connection.
    def readable(self):
        if getattr(self, "_ssl_accepting", False):
            return True
        return super().readable()


Handler.dtp_handler = DataHandler

if tls_dir:
    Handler.certfile = make_certificates(tls_dir)
    # Clients resume the control connection's TLS session on the data connection, which
    # needs a session id context.
    Handler.get_ssl_context().set_session_id(b"ftp-peer")

os.makedirs(os.path.join(root, "Customer Logs", "Sites", "voLog"), exist_ok=True)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmw")
Handler.authorizer = authorizer
Handler.banner = "loopback test peer ready"
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.address[1], flush=True)

def finish(*_):
    raise KeyboardInterrupt


# serve_forever ends on KeyboardInterrupt and closes every session.
signal.signal(signal.SIGTERM, finish)
signal.signal(signal.SIGALRM, finish)
signal.alarm(120)
logging.basicConfig(level=logging.WARNING)
server.serve_forever(timeout=0.5)
