#!/usr/bin/python3
"""FTP servers on 127.0.0.1 for the end-to-end tests.

    ftpserver.py CONFIG_JSON

The config names a mode:
  "ftp"      a real pyftpdlib server over "root", with anonymous access and
             the accounts in "users" ([name, password] pairs); with "log",
             it appends each command it receives to that file, one a line
             (a password shows as "PASS ***"); with "delay", it answers each
             command that many seconds late, as a distant server does (one
             call at a time); with "nomdtm", it cannot tell a file's time;
  "stall"    accepts connections and never says a word; with "log", it
             appends "open" to that file for each connection it accepts
             and "closed" when the client closes it;
  "scripted" a small hand-written FTP dialogue that misbehaves as "fault"
             says: "trickle" (sends the file one byte a second), "short"
             (sends half the file, then says the transfer was aborted),
             "greeting421" (refuses at the greeting), "close" (closes each
             connection at once), "slowmissing" (answers RETR of an XML
             document late, with 550; of anything else, never); the file it
             serves is "file";
  "liar"     a hand-written FTP server over "root" that says what the JSON
             file "control" tells it, read anew for each connection, so that
             a test can change it between calls. Its keys, each optional:
               "mdtm": the reply to MDTM, "{stamp}" standing for the file's
                 time (YYYYMMDDHHMMSS) or "stamp" when it is given;
               "greeting": [lines, length]: that many 220- lines of that
                 length before the greeting;
               "size": "smaller", "larger" or a number: what SIZE and the 150
                 reply announce instead of the file's size;
               "files": {name: path}: a file served in place of the root's;
               "users": {user: {...}}: keys for one login name only;
               "refuse": true: a 421 reply at the greeting, and the end;
               "gate": a path: RETR sends nothing until that file exists
                 (15 s at most), so that a test can hold a download;
               "gated": [names]: with "gate", only RETR of those files waits.
               "quit": "silent": QUIT is never answered, and the connection
                 is held open until the client closes it;
               "faults": {name: "550" or "cut"}: RETR of that file is
                 answered 550, or sends half of it and says the transfer
                 was aborted (426).
             NLST names the files of the folder, in order; "nlst": "550"
             answers it 550.
             With "log", it appends each command to that file, one a line
             (a password shows as "PASS ***").
  "httpproxy" an HTTP proxy, as curl uses one for ftp:// URLs (ftp_proxy):
             it answers GET ftp://HOST/PATH with the file PATH under "root",
             whatever the host, and its time as Last-Modified, or with 304
             when the file is not newer than If-Modified-Since, as a caching
             proxy does; with "log", it appends each URL to that file; with
             "cut", it sends only that many bytes of the file and closes the
             connection, after the whole file's Content-Length, or none when
             "length" is false.
It picks a free port, prints "ready PORT" on stdout when it listens, and
serves until it is terminated.
"""
import json
import socket
import sys
import threading
import time


def ready(port):
    print("ready", port, flush=True)


def serve_ftp(config):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging

    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(config["root"])
    for name, password in config.get("users", []):
        authorizer.add_user(name, password, config["root"], perm="elr")
    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if "delay" in config:
                time.sleep(config["delay"])
            if "log" in config:
                with open(config["log"], "a") as log:
                    log.write("PASS ***\n" if cmd == "PASS" else line + "\n")
            if cmd == "MDTM" and config.get("nomdtm"):
                self.respond("502 Command not implemented.")
                return
            super().pre_process_command(line, cmd, arg)

    handler = Handler
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.auth_failed_timeout = 0  # answer a refused login at once
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 0
    ready(server.address[1])
    server.serve_forever()


def listener():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)
    return sock


def serve_stall(config):
    sock = listener()
    ready(sock.getsockname()[1])
    held = []

    def note(event):
        if "log" in config:
            with open(config["log"], "a") as log:
                log.write(event + "\n")

    def watch(conn):
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        note("closed")

    while True:
        conn, _ = sock.accept()
        held.append(conn)  # kept open and silent
        note("open")
        threading.Thread(target=watch, args=(conn,), daemon=True).start()


def scripted_session(conn, config):
    fault = config["fault"]
    data = open(config["file"], "rb").read() if "file" in config else b""
    announced = config.get("size", len(data))
    reader = conn.makefile("rb")

    def say(line):
        conn.sendall(line.encode() + b"\r\n")

    if fault == "close":
        conn.close()
        return
    if fault == "greeting421":
        say("421 Service not available, closing control connection.")
        conn.close()
        return
    say("220 scripted server")
    passive = None
    while True:
        line = reader.readline()
        if not line:
            break
        verb = line.decode("latin-1").strip().split(" ")[0].upper()
        if verb == "USER":
            say("331 Password required.")
        elif verb == "PASS":
            say("230 Logged in.")
        elif verb == "PWD":
            say('257 "/" is the current directory.')
        elif verb == "CWD":
            say("250 OK.")
        elif verb == "EPSV":
            passive = listener()
            say("229 Entering extended passive mode (|||%d|)." % passive.getsockname()[1])
        elif verb == "PASV":
            passive = listener()
            port = passive.getsockname()[1]
            say("227 Entering passive mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))
        elif verb == "TYPE":
            say("200 Type set.")
        elif verb == "SIZE":
            say("213 %d" % announced)
        elif verb == "RETR" and fault == "slowmissing":
            if not line.strip().endswith(b".xml"):
                reader.read()  # silent until the client gives up
                break
            time.sleep(config["delay"])
            say("550 No such file.")
        elif verb == "RETR":
            data_conn, _ = passive.accept()
            say("150 Opening data connection (%d bytes)." % announced)
            if fault == "trickle":
                try:
                    for i in range(len(data)):
                        data_conn.sendall(data[i:i + 1])
                        time.sleep(1)
                except OSError:
                    break
            else:  # "short": half of the file, then the transfer is said to be cut
                data_conn.sendall(data[: len(data) // 2])
                data_conn.close()
                say("426 Connection closed; transfer aborted.")
                continue
            data_conn.close()
            say("226 Transfer complete.")
        elif verb == "QUIT":
            say("221 Bye.")
            break
        else:
            say("200 OK.")
    conn.close()


def serve_sessions(session, config):
    """Each connection a session of its own, in a thread."""
    sock = listener()
    ready(sock.getsockname()[1])
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=session, args=(conn, config), daemon=True).start()


def liar_session(conn, config):
    import os
    control = {}
    try:
        with open(config["control"]) as f:
            control = json.load(f)
    except (OSError, ValueError):
        pass
    reader = conn.makefile("rb")
    settings = dict(control)
    cwd = "/"

    def say(text):
        conn.sendall(text.encode("latin-1") + b"\r\n")

    def log(text):
        if "log" in config:
            with open(config["log"], "a") as out:
                out.write(text + "\n")

    def path_of(name):
        if name in settings.get("files", {}):
            return settings["files"][name]
        return os.path.join(config["root"], cwd.strip("/"), name)

    if settings.get("refuse"):
        say("421 Service not available, closing control connection.")
        conn.close()
        return
    lines, length = settings.get("greeting", [0, 0])
    for _ in range(lines):
        say("220-" + "x" * max(0, length - 4))
    say("220 liar ready")
    passive = None
    while True:
        raw = reader.readline()
        if not raw:
            break
        text = raw.decode("latin-1").rstrip("\r\n")
        verb, _, arg = text.partition(" ")
        verb = verb.upper()
        log("PASS ***" if verb == "PASS" else text)
        if verb == "USER":
            settings = dict(control)
            settings.update(control.get("users", {}).get(arg, {}))
            say("331 Password required.")
        elif verb == "PASS":
            say("230 Logged in.")
        elif verb == "PWD":
            say('257 "%s" is the current directory.' % cwd)
        elif verb == "CWD":
            target = arg if arg.startswith("/") else os.path.join(cwd, arg)
            if os.path.isdir(os.path.join(config["root"], target.strip("/"))):
                cwd = target
                say("250 OK.")
            else:
                say("550 No such folder.")
        elif verb == "TYPE":
            say("200 Type set.")
        elif verb == "EPSV":
            passive = listener()
            say("229 Entering extended passive mode (|||%d|)." % passive.getsockname()[1])
        elif verb == "NLST" and settings.get("nlst") == "550":
            say("550 No files found.")
        elif verb == "NLST":
            folder = os.path.join(config["root"], cwd.strip("/"))
            data_conn, _ = passive.accept()
            say("150 Here comes the list.")
            data_conn.sendall("".join(n + "\r\n" for n in sorted(os.listdir(folder))).encode("latin-1"))
            data_conn.close()
            say("226 Transfer complete.")
        elif verb == "RETR" and settings.get("faults", {}).get(arg) == "550":
            say("550 No such file.")
        elif verb == "RETR" and settings.get("faults", {}).get(arg) == "cut":
            data_conn, _ = passive.accept()
            say("150 Opening data connection.")
            with open(path_of(arg), "rb") as f:
                data = f.read()
            data_conn.sendall(data[:len(data) // 2])
            data_conn.close()
            say("426 Connection closed; transfer aborted.")
        elif verb in ("MDTM", "SIZE", "RETR"):
            path = path_of(arg)
            if not os.path.isfile(path):
                say("550 No such file.")
                continue
            real = os.path.getsize(path)
            lie = settings.get("size")
            announced = {"smaller": real // 2, "larger": real * 2 + 10, None: real}.get(lie, lie)
            if verb == "MDTM":
                stamp = settings.get("stamp") or time.strftime("%Y%m%d%H%M%S", time.gmtime(os.path.getmtime(path)))
                say(settings.get("mdtm", "213 {stamp}").replace("{stamp}", stamp))
            elif verb == "SIZE":
                say("213 %s" % announced)
            else:
                data_conn, _ = passive.accept()
                say("150 Opening data connection (%s bytes)." % announced)
                held = time.monotonic() + 15
                gated = settings.get("gate") and arg in settings.get("gated", [arg])
                while gated and not os.path.exists(settings["gate"]) and time.monotonic() < held:
                    time.sleep(0.01)
                with open(path, "rb") as f:
                    data_conn.sendall(f.read())
                data_conn.close()
                say("226 Transfer complete.")
        elif verb == "QUIT":
            if settings.get("quit") == "silent":
                reader.read()  # silent until the client gives up
                break
            say("221 Bye.")
            break
        else:
            say("502 Not implemented.")
    conn.close()




def serve_httpproxy(config):
    import email.utils
    import http.server
    import os
    import urllib.parse

    class Proxy(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if "log" in config:
                with open(config["log"], "a") as log:
                    log.write(self.path + "\n")
            path = os.path.join(config["root"], urllib.parse.urlparse(self.path).path.lstrip("/"))
            if not os.path.isfile(path):
                self.send_response(404)
                self.end_headers()
                return
            modified = int(os.path.getmtime(path))
            since = self.headers.get("If-Modified-Since")
            if since and modified <= email.utils.parsedate_to_datetime(since).timestamp():
                self.send_response(304)
                self.end_headers()
                return
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Last-Modified", email.utils.formatdate(modified, usegmt=True))
            if config.get("length", True):
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:config["cut"]] if "cut" in config else data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
    ready(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    cfg = json.loads(sys.argv[1])
    {"ftp": serve_ftp, "stall": serve_stall, "scripted": lambda c: serve_sessions(scripted_session, c),
     "liar": lambda c: serve_sessions(liar_session, c), "httpproxy": serve_httpproxy}[cfg["mode"]](cfg)
