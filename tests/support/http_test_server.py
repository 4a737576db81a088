#!/usr/bin/python3
"""A loopback HTTP(S) server for the fetch tests.

Binds 127.0.0.1 on a free port, prints the port on one line and serves until
it is killed. With --cert and --key it speaks TLS; with --root DIR it serves
the files of DIR under /files/. Each path is one case.
"""
import http.server
import os
import socketserver
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type=None, extra=()):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        p = self.path
        if p == "/plain.md":
            self.reply(200, "# Café\r\nline two\n".encode("utf-8"), "text/markdown")
        elif p.endswith("/README.md"):
            self.reply(200, ("# Readme from " + p + "\n").encode("utf-8"), "text/markdown")
        elif p == "/latin1":
            self.reply(200, "Caf\xe9 \xbd".encode("latin-1"), 'text/plain; Charset="ISO-8859-1"')
        elif p == "/bad-utf8":
            self.reply(200, b"ok \xff\xfe end \xe2\x82", "text/plain")
        elif p == "/bad-shift-jis":
            self.reply(200, b"a\x82\xa0b\xff", "text/plain; charset=shift_jis")
        elif p == "/utf16-bad":
            body = (b"\xff\xfe" + "a".encode("utf-16-le") + b"\x00\xd8"
                    + "b\u00e9\U0001F600".encode("utf-16-le") + b"\x41")
            self.reply(200, body, "text/plain; charset=UTF-16")
        elif p == "/utf32-bad":
            body = "x".encode("utf-32-be") + b"\x00\x11\x00\x00" + "y\u00e9".encode("utf-32-be")
            self.reply(200, body, "text/plain; charset=utf-32be")
        elif p.startswith("/as?"):
            # The bytes given in hexadecimal, under the charset given.
            query = urllib.parse.parse_qs(p[len("/as?"):])
            self.reply(200, bytes.fromhex(query["hex"][0]),
                       "text/plain; charset=" + query["charset"][0])
        elif p == "/utf8-sig":
            self.reply(200, b"\xef\xbb\xbf# Sig\n", "text/plain; charset=utf-8-sig")
        elif p == "/slow-zip":
            # A large archive sent slowly: a download that is still running
            # long after any test has looked at it.
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(64 * 1024 * 1024))
            self.end_headers()
            try:
                for _ in range(1024):
                    self.wfile.write(b"PK" + b"\0" * 65534)
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
        elif p == "/endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                pass
        elif p == "/drip":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b"1\r\nx\r\n")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
        elif p.startswith("/sized?"):
            # A body of exactly the given number of bytes, framed by its
            # length, in chunks, or by closing the connection.
            query = urllib.parse.parse_qs(p[len("/sized?"):])
            size = int(query["bytes"][0])
            framing = query["framing"][0]
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            if framing == "length":
                self.send_header("Content-Length", str(size))
            elif framing == "chunked":
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            pattern = b"0123456789abcdef" * 4096
            piece = 7 if framing == "chunked" and size < 100000 else len(pattern)
            try:
                sent = 0
                while sent < size:
                    n = min(piece, size - sent)
                    data = pattern[sent % 16:sent % 16 + n]  # byte i is pattern[i % 16]
                    if framing == "chunked":
                        self.wfile.write(b"%x\r\n%s\r\n" % (n, data))
                    else:
                        self.wfile.write(data)
                    sent += n
                if framing == "chunked":
                    self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            except OSError:
                pass
        elif p == "/unknown-charset":
            self.reply(200, b"hello", "text/plain; charset=x-no-such-charset")
        elif p == "/headers":
            names = "\n".join(f"{k}: {v}" for k, v in self.headers.items())
            self.reply(200, names.encode("utf-8"), "text/plain; charset=utf-8")
        elif p == "/redirect":
            self.reply(302, extra=[("Location", "/plain.md")])
        elif p == "/redirect-file":
            self.reply(302, extra=[("Location", "file:///etc/hostname")])
        elif p == "/redirect-ftp":
            self.reply(301, extra=[("Location", "ftp://127.0.0.1/x.md")])
        elif p.startswith("/loop"):
            self.reply(302, extra=[("Location", "/loop" + str(len(p)))])
        elif p == "/missing":
            self.reply(404, b"<h1>gone</h1>", "text/html")
        elif p == "/broken":
            self.reply(500, b"", "text/plain")
        elif p == "/stall-headers":
            time.sleep(30)
        elif p == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"partial")
            self.wfile.flush()
            time.sleep(30)
        elif p == "/trickle":
            body = b"slow but steady"
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(0.15)
        elif p.startswith("/files/") and ROOT:
            name = p[len("/files/"):].split("?")[0]
            path = os.path.join(ROOT, name)
            if "/" in name or name.startswith(".") or not os.path.isfile(path):
                self.reply(404, b"", "text/plain")
            else:
                with open(path, "rb") as f:
                    self.reply(200, f.read(), "application/zip")
        elif p.startswith("/to-files/"):
            self.reply(302, extra=[("Location", "/files/" + p[len("/to-files/"):])])
        elif p.startswith("/to-http/"):
            port = self.server.server_address[1]
            target = "http://127.0.0.1:%d/files/%s" % (port, p[len("/to-http/"):])
            self.reply(302, extra=[("Location", target)])
        elif p.endswith("/"):
            # A folder's address (or a host's, which asks for "/").
            self.reply(200, ("# Index of " + p + "\n").encode("utf-8"), "text/markdown")
        else:
            self.reply(404, b"", "text/plain")


ROOT = None


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    global ROOT
    options = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    ROOT = options.get("--root")
    server = Server(("127.0.0.1", 0), Handler)
    if "--cert" in options:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(options["--cert"], options["--key"])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
