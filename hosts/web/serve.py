#!/usr/bin/env python3

# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Serves the page's folder (build-web/page) over HTTP, as tools/dev web does.

Files whose names carry their contents' hash (stavrek.HASH.js, stavrek.HASH.wasm) are
cached for good; everything else, index.html first, is revalidated on every load, so that
an update reaches the browser at once and never mixes two builds. Scripts, the
WebAssembly and the page go out compressed with gzip to a browser that takes it.

    hosts/web/serve.py [--bind ADDRESS] [--port PORT] FOLDER

Only Python's standard library is used.
"""

import argparse
import email.utils
import gzip
import hashlib
import http.server
import os
import re
import socketserver
import sys
import threading

Types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".png": "image/png",
    ".webmanifest": "application/manifest+json",
    ".txt": "text/plain; charset=utf-8",
}
Compressed = {".html", ".js", ".wasm", ".txt", ".webmanifest"}
Hashed = re.compile(r"^[^/]+\.[0-9a-f]{16}\.[a-z]+$")
Forever = "public, max-age=31536000, immutable"
Revalidate = "no-cache"


class Handler(http.server.BaseHTTPRequestHandler):
    """GET and HEAD of the files in one folder, none of its subfolders."""

    folder = "."
    quiet = False
    server_version = "Stavrek"
    # Keeps the connection open between the page's files.
    protocol_version = "HTTP/1.1"
    # One compressed copy of each file as it last was: (size, mtime) -> bytes.
    _cache = {}
    _cache_lock = threading.Lock()

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)

    def do_HEAD(self):
        self._serve(body=False)

    def do_GET(self):
        self._serve(body=True)

    def _serve(self, body):
        name = self.path.split("?", 1)[0].split("#", 1)[0]
        if name == "/":
            name = "/index.html"
        name = name[1:]
        path = os.path.join(self.folder, name)
        if "/" in name or "\\" in name or name.startswith(".") or not os.path.isfile(path):
            return self._error(404, "Not Found")
        with open(path, "rb") as f:
            data = f.read()
            stat = os.fstat(f.fileno())
        extension = os.path.splitext(name)[1]
        tag = hashlib.sha256(data).hexdigest()[:20]
        encoding = None
        if extension in Compressed and "gzip" in self.headers.get("Accept-Encoding", ""):
            encoding = "gzip"
            data = self._compressed(path, stat, data)
            tag += "-gzip"
        tag = '"%s"' % tag
        headers = [
            ("Content-Type", Types.get(extension, "application/octet-stream")),
            ("Cache-Control", Forever if Hashed.match(name) else Revalidate),
            ("ETag", tag),
            ("Last-Modified", email.utils.formatdate(stat.st_mtime, usegmt=True)),
            ("X-Content-Type-Options", "nosniff"),
        ]
        if extension in Compressed:
            headers.append(("Vary", "Accept-Encoding"))
        if encoding:
            headers.append(("Content-Encoding", encoding))
        if tag in [t.strip() for t in self.headers.get("If-None-Match", "").split(",")]:
            self.send_response(304)
            for key, value in headers:
                if key != "Content-Type":
                    self.send_header(key, value)
            self.end_headers()
            return
        self.send_response(200)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body:
            self.wfile.write(data)

    def _compressed(self, path, stat, data):
        key = (path, stat.st_size, stat.st_mtime_ns)
        with self._cache_lock:
            found = self._cache.get(key)
        if found is None:
            found = gzip.compress(data, compresslevel=9, mtime=0)
            with self._cache_lock:
                self._cache = {k: v for k, v in self._cache.items() if k[0] != path}
                self._cache[key] = found
        return found

    def _error(self, code, text):
        body = ("%d %s\n" % (code, text)).encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", Revalidate)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_server(folder, bind="127.0.0.1", port=0, quiet=False):
    """A server of FOLDER, not yet serving; port 0 takes a free one."""
    handler = type("FolderHandler", (Handler,), {"folder": os.path.abspath(folder), "quiet": quiet,
                                                 "_cache": {}})
    return Server((bind, port), handler)


def main():
    parser = argparse.ArgumentParser(description="Serves Stavrek's page.")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("folder")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        sys.exit("serve.py: no index.html in %s" % args.folder)
    httpd = make_server(args.folder, args.bind, args.port)
    host = "[%s]" % args.bind if ":" in args.bind else args.bind
    print("Stavrek in the browser: http://%s:%d/" % (host, httpd.server_address[1]), flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        httpd.server_close()


if __name__ == "__main__":
    main()
