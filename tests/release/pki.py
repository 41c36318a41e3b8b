"""A throwaway signing set-up for the release tests, made with openssl:
a CA, a code-signing certificate in a PKCS#12 file, a time-stamp authority
behind a local RFC 3161 server (`openssl ts -reply` on 127.0.0.1), and a
SoftHSM token holding the signing key as a hardware token would."""
import http.server
import os
import subprocess
import threading

# Certificates valid from 2000 to 2099: the signing time is the build's
# date, which may lie before the moment the test made them.
START, END = "20000101000000Z", "20991231235959Z"

CA_CONFIG = """\
[ca]
default_ca = test
[test]
dir = {dir}
database = {dir}/index.txt
new_certs_dir = {dir}/issued
serial = {dir}/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[ca_cert]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[time_stamping]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,nonRepudiation
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
default_tsa = test_tsa
[test_tsa]
serial = {dir}/tsa_serial
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def run(*args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


class Pki:
    def __init__(self, folder, password):
        self.dir = folder
        os.makedirs(os.path.join(folder, "issued"))
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w") as f:
            f.write("1000\n")
        with open(os.path.join(folder, "tsa_serial"), "w") as f:
            f.write("01\n")
        self.config = self.path("openssl.cnf")
        with open(self.config, "w") as f:
            f.write(CA_CONFIG.format(dir=folder))

        self.ca = self._issue("ca", "Lanvela Test CA", "ca_cert", self_signed=True)
        self.signer = self._issue("signer", "Velkora Test Code Signing", "code_signing")
        self.tsa = self._issue("tsa", "Lanvela Test Time Stamps", "time_stamping")
        self.password = password
        self.password_file = self.path("password")
        with open(self.password_file, "w") as f:
            f.write(password)
        self.pkcs12 = self.path("signer.p12")
        run("openssl", "pkcs12", "-export", "-inkey", self.key("signer"), "-in", self.signer,
            "-certfile", self.ca, "-passout", "file:" + self.password_file, "-out", self.pkcs12)
        # The chain as a token's user gives it: the leaf first.
        self.chain = self.path("chain.pem")
        with open(self.chain, "w") as out:
            for cert in (self.signer, self.ca):
                with open(cert) as f:
                    out.write(f.read())

    def path(self, name):
        return os.path.join(self.dir, name)

    def key(self, name):
        return self.path(name + ".key")

    def _issue(self, name, subject, extensions, self_signed=False):
        csr = self.path(name + ".csr")
        cert = self.path(name + ".pem")
        run("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key(name),
            "-subj", "/CN=" + subject, "-out", csr)
        issuer = ["-selfsign", "-keyfile", self.key(name)] if self_signed else [
            "-cert", self.ca, "-keyfile", self.key("ca")]
        run("openssl", "ca", "-batch", "-notext", "-config", self.config, *issuer, "-in", csr,
            "-extensions", extensions, "-startdate", START, "-enddate", END, "-out", cert)
        return cert


class TimeStampServer:
    """An RFC 3161 responder on 127.0.0.1: every POST is answered by
    `openssl ts -reply` with the PKI's time-stamp authority."""

    def __init__(self, pki):
        self.pki = pki
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                server.requests += 1
                try:
                    reply = subprocess.run(
                        ["openssl", "ts", "-reply", "-config", pki.config, "-queryfile", "/dev/stdin",
                         "-inkey", pki.key("tsa"), "-signer", pki.tsa, "-chain", pki.ca],
                        input=query, check=True, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE).stdout
                except subprocess.CalledProcessError:
                    self.send_error(500)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so"


class Token:
    """A SoftHSM token in a folder of its own holding the signer's key."""

    def __init__(self, pki, pin):
        self.dir = pki.path("softhsm")
        os.makedirs(os.path.join(self.dir, "tokens"))
        self.conf = os.path.join(self.dir, "softhsm2.conf")
        with open(self.conf, "w") as f:
            f.write("directories.tokendir = %s/tokens\nobjectstore.backend = file\n" % self.dir)
        self.env = dict(os.environ, SOFTHSM2_CONF=self.conf)
        self.pin = pin
        self.pin_file = pki.path("pin")
        with open(self.pin_file, "w") as f:
            f.write(pin)
        run("softhsm2-util", "--init-token", "--free", "--label", "lanvela", "--pin", pin,
            "--so-pin", "87654321", env=self.env)
        pkcs8 = pki.path("signer.pk8")
        run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", pki.key("signer"), "-out", pkcs8)
        run("softhsm2-util", "--import", pkcs8, "--token", "lanvela", "--label", "signer",
            "--id", "01", "--pin", pin, env=self.env)
        self.key_id = "pkcs11:token=lanvela;object=signer;type=private"
