#!/usr/bin/env python3
"""A test HTTPS server on 127.0.0.1 for the update tests.

Usage: https_server.py CERT KEY ROUTES LOG

Binds a free port and prints it on one line. Each request is answered from the JSON object in
ROUTES (read again for every request, so a test can change it), keyed by path:
  {"status": 200, "headers": {"Location": "..."}, "body": "text", "body_file": "path",
   "truncate_to": N}
"truncate_to" announces the whole body's length but sends only N bytes, then closes.
"drip_interval": S sends the body one byte every S seconds (a slow or hostile server);
"stall_after": N sends N bytes of the body and then nothing, keeping the connection open until
the client gives up. A path without a route answers 404. Every request is appended to LOG as one JSON line with its path and
headers. The server stops when its standard input closes, so it never outlives the test.
"""
import http.server
import json
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        with open(self.server.log_path, "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers)}) + "\n")
        with open(self.server.routes_path) as routes_file:
            routes = json.load(routes_file)
        route = routes.get(self.path, {"status": 404, "body": "not found"})
        if "body_file" in route:
            with open(route["body_file"], "rb") as body_file:
                body = body_file.read()
        else:
            body = route.get("body", "").encode("utf-8")
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        if "truncate_to" in route:
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body[: route["truncate_to"]])
            self.wfile.flush()
            self.close_connection = True
            return
        self.end_headers()
        try:
            if "drip_interval" in route:
                for byte in body:
                    self.wfile.write(bytes([byte]))
                    self.wfile.flush()
                    time.sleep(route["drip_interval"])
            elif "stall_after" in route:
                self.wfile.write(body[: route["stall_after"]])
                self.wfile.flush()
                while self.rfile.read(1):
                    pass
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True


def main():
    cert, key, routes, log = sys.argv[1:5]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.routes_path = routes
    server.log_path = log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
