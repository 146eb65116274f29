# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Headless Chromium driven over the DevTools protocol, and a local server for the page.

Shared by the page's tests and its benchmark. Only Debian's chromium and python3-websocket
are used: nothing here downloads a browser.
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request
import zlib

# Only the page's tests talk to Chromium; they say so and skip when it is missing, and the
# node console's test, which takes only png_rgb from here, needs none of it.
try:
    import websocket
except ImportError:
    websocket = None

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "hosts", "web"))
import serve  # noqa: E402


def require_a_browser(page, native=None):
    """Skips a test of the page where the browser cannot run: a tool missing, no loopback
    network (a package build's), or a Chromium that does not start."""
    from skipping import skip_test
    if not (shutil.which("chromium") or os.path.exists("/usr/bin/chromium")):
        skip_test("the page's tests need Debian's chromium, which is missing (tools/dev test "
                  "installs it)")
    if websocket is None:
        skip_test("the page's tests need python3-websocket, which is missing (tools/dev test "
                  "installs it)")
    if native is not None and not os.path.exists(native):
        skip_test("the page's tests need the native program %s; build it first" % native)
    try:
        Server(page).close()
    except OSError as e:
        skip_test("the page's tests need a server on 127.0.0.1: %s" % e)
    try:
        Browser().close()
    except Exception as e:
        skip_test("Chromium does not start here: %s" % e)


def process_stats():
    """Each running process as its id and the fields of /proc/ID/stat after its name
    (state, parent, process group, ...)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                yield int(entry), f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue


class PageTestCase(unittest.TestCase):
    """One Chromium and one server for a whole class of tests; each test gets a page of a
    browser context of its own, so a storage of its own, closed even when it does not open.
    folder is the page's folder, set before the tests run."""

    folder = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server(cls.folder)
        cls.chromium = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.chromium.close()
        cls.server.close()

    def setUp(self):
        self.browser = self.chromium.fresh_page()
        self.addCleanup(self.browser.close)


class OpenPageTestCase(PageTestCase):
    """Each test on the page opened from the server; whatever it did, the page said
    nothing wrong."""

    def setUp(self):
        super().setUp()
        self.browser.open(self.server.url)

    def tearDown(self):
        self.assertEqual(self.browser.errors, [])

    def press(self, key, modifiers=0):
        """A key, then time for the program to take it: a player's pace, which never fills
        the keyboard's type-ahead buffer of 15 keys."""
        self.browser.key(key, modifiers)
        time.sleep(0.05)


class Server:
    """Serves a folder on 127.0.0.1 as tools/dev web does (hosts/web/serve.py), on a port of its
    own, from a thread."""

    def __init__(self, folder):
        self.httpd = serve.make_server(folder, quiet=True)
        # What it served, as (path, status), in order.
        served = self.served = []

        class Noting(self.httpd.RequestHandlerClass):
            def log_request(self, code="-", size="-"):
                served.append((self.path, int(code)))

        self.httpd.RequestHandlerClass = Noting
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def chromium_flags(profile):
    flags = [
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--disable-default-apps",
        "--mute-audio",
        "--remote-allow-origins=*",
        "--remote-debugging-port=0",
        "--window-size=1280,1024",
        "--user-data-dir=" + profile,
    ]
    # Chromium's sandbox cannot start as root; anyone else keeps it.
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


class Connection:
    """A DevTools connection: to a page, or to the browser itself."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=60)
        self.next_id = 0
        self.events = []
        self.errors = []

    def close_connection(self):
        try:
            self.ws.close()
        except Exception:
            pass

    def _note(self, message):
        method = message.get("method")
        params = message.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            self.errors.append("page exception: %s" % text)
        elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "assert"):
            args = [a.get("value", a.get("description", "")) for a in params["args"]]
            self.errors.append("console %s: %s" % (params["type"], " ".join(map(str, args))))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.errors.append("log: %s" % params["entry"]["text"])
        self.events.append(message)

    def post(self, method, **params):
        """Sends a command without waiting for its answer; the answer, if one comes, is kept
        among the events."""
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        return self.next_id

    def send(self, method, **params):
        ident = self.post(method, **params)
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == ident:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self._note(message)

    def wait_event(self, method, timeout=30):
        deadline = time.time() + timeout
        for i, message in enumerate(self.events):
            if message.get("method") == method:
                del self.events[: i + 1]
                return message
        self.events.clear()
        while time.time() < deadline:
            self.ws.settimeout(max(0.1, deadline - time.time()))
            try:
                message = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                break
            finally:
                self.ws.settimeout(60)
            self._note(message)
            if message.get("method") == method:
                self.events.clear()
                return message
        raise TimeoutError("no %s within %ds" % (method, timeout))



class Page(Connection):
    """One page (a tab) of a browser, driven over its own DevTools connection. CONTEXT is
    the browser context it stands in (a storage of its own), None for the browser's own."""

    def __init__(self, browser, target, context=None):
        super().__init__("ws://127.0.0.1:%d/devtools/page/%s" % (browser.port, target))
        self.browser = browser
        self.target = target
        self.context = context
        self.tabs = []
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Log.enable")

    def new_tab(self, url="about:blank"):
        """Another page of the same storage, in a window of its own so that both stay
        visible (a hidden page's timers are slowed down)."""
        target = self.browser.control().send("Target.createTarget", url=url, newWindow=True,
                                               **self._in_context())["targetId"]
        tab = Page(self.browser, target, self.context)
        self.tabs.append(tab)
        return tab

    def _in_context(self):
        return {"browserContextId": self.context} if self.context else {}

    def evaluate(self, expression, timeout=30):
        """The value of a JavaScript expression, promises awaited."""
        result = self.send(
            "Runtime.evaluate",
            expression=expression,
            awaitPromise=True,
            returnByValue=True,
            timeout=timeout * 1000,
        )
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise RuntimeError(
                "%s: %s" % (expression[:60], details.get("exception", {}).get("description", details))
            )
        return result["result"].get("value")

    # ---- The page --------------------------------------------------------------

    def open(self, url):
        """Loads the page and waits until its first screen is drawn."""
        self.events.clear()
        self.send("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired")
        self.evaluate("window.stavrek.ready")

    def reload(self):
        self.events.clear()
        self.send("Page.reload", ignoreCache=False)
        self.wait_event("Page.loadEventFired")
        self.evaluate("window.stavrek.ready")

    def key(self, name, modifiers=0):
        """Presses and releases a key, as the keyboard would: NAME is a KeyboardEvent key."""
        key, code, vk, text = _key_event(name)
        down = dict(type="keyDown", key=key, code=code, windowsVirtualKeyCode=vk,
                    nativeVirtualKeyCode=vk, modifiers=modifiers)
        if text and not modifiers & 3:
            down.update(type="keyDown", text=text, unmodifiedText=text)
        self.send("Input.dispatchKeyEvent", **down)
        self.send("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                  windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk, modifiers=modifiers)

    def type(self, text):
        for ch in text:
            self.key(ch)

    def canvas(self):
        """The canvas as (width, height, RGB bytes)."""
        width, height, data = self.evaluate(
            """(() => {
              const c = document.getElementById('screen');
              const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
              const rgb = new Uint8Array(c.width * c.height * 3);
              for (let i = 0, j = 0; i < d.length; i += 4) {
                rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2];
              }
              let s = '';
              for (let i = 0; i < rgb.length; i += 8192)
                s += String.fromCharCode.apply(null, rgb.subarray(i, i + 8192));
              return [c.width, c.height, btoa(s)];
            })()"""
        )
        return width, height, base64.b64decode(data)

    def files(self):
        """The page's files, by name, as bytes."""
        found = self.evaluate(
            """(() => {
              const out = {};
              const files = window.stavrek.files();
              for (const name in files) out[name] = Array.from(files[name]);
              return out;
            })()"""
        )
        return {name: bytes(values) for name, values in found.items()}


    def stored(self):
        """The files in the page's storage, as (folder, replaced), each by name as bytes."""
        found = self.evaluate(
            """window.stavrek.stored().then((s) => {
              const out = [{}, {}];
              for (const name in s.folder) out[0][name] = Array.from(s.folder[name]);
              for (const name in s.replaced) out[1][name] = Array.from(s.replaced[name]);
              return out;
            })"""
        )
        return tuple({name: bytes(values) for name, values in part.items()} for part in found)

    def database(self):
        """The data folder's files straight from the page's IndexedDB database (the layout
        of Emscripten's IDBFS, which the page keeps), by name as bytes."""
        found = self.evaluate(
            """new Promise((resolve, reject) => {
              const request = indexedDB.open('/stavrek');
              request.onerror = () => reject(request.error);
              request.onsuccess = () => {
                const db = request.result;
                const out = {};
                if (!db.objectStoreNames.contains('FILE_DATA')) { db.close(); resolve(out); return; }
                const cursor = db.transaction('FILE_DATA').objectStore('FILE_DATA').openCursor(
                    IDBKeyRange.bound('/stavrek/', '/stavrek/\\uffff'));
                cursor.onsuccess = () => {
                  const c = cursor.result;
                  if (!c) { db.close(); resolve(out); return; }
                  const bytes = c.value.contents;
                  if (bytes) out[c.key.slice(9)] = Array.from(new Uint8Array(bytes));
                  c.continue();
                };
              };
            })"""
        )
        return {name: bytes(values) for name, values in found.items()}

    def click(self, selector):
        """A real click of the mouse on the middle of the element SELECTOR."""
        x, y = self.evaluate(
            """(() => {
              const r = document.querySelector(%s).getBoundingClientRect();
              return [r.left + r.width / 2, r.top + r.height / 2];
            })()""" % json.dumps(selector)
        )
        self.send("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def text(self, selector):
        return self.evaluate("document.querySelector(%s).textContent" % json.dumps(selector))

    def downloads_to(self, folder):
        """Downloads of the page go to FOLDER under their own names."""
        self.browser.control().send("Browser.setDownloadBehavior", behavior="allow",
                                    downloadPath=folder, **self._in_context())

    def grant(self, permissions, origin):
        self.browser.control().send("Browser.grantPermissions", permissions=permissions,
                                    origin=origin, **self._in_context())

    def choose_files(self, paths, click="#import"):
        """Clicks CLICK, and chooses PATHS in the file chooser it opens."""
        self.send("Page.setInterceptFileChooserDialog", enabled=True)
        self.send("DOM.enable")
        self.events.clear()
        self.click(click)
        opened = self.wait_event("Page.fileChooserOpened", timeout=10)
        self.send("DOM.setFileInputFiles", files=list(paths),
                  backendNodeId=opened["params"]["backendNodeId"])


class Browser(Page):
    """One headless Chromium and its first page. Its profile is a fresh folder, removed at
    the end, unless PROFILE names one to keep (a browser started again on it finds the
    same storage). Every process of the browser is in a process group of its own, so that
    close and kill leave none behind."""

    def __init__(self, extra_flags=(), profile=None):
        self.owns_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix="stavrek-chromium-")
        # A killed browser's port file would name a port no one listens on.
        for stale in ("DevToolsActivePort",):
            try:
                os.remove(os.path.join(self.profile, stale))
            except OSError:
                pass
        chromium = shutil.which("chromium") or "/usr/bin/chromium"
        self.process = subprocess.Popen(
            [chromium] + chromium_flags(self.profile) + list(extra_flags) + ["about:blank"],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
        )
        self._control = None
        self.pages = []
        try:
            self.port = self._devtools_port()
            targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port))
            page = next(t for t in targets if t["type"] == "page")
            super().__init__(self, page["id"])
        except BaseException:
            self.kill()
            self._remove_profile()
            raise

    def control(self):
        """The connection to the browser itself."""
        if self._control is None:
            version = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/version" % self.port))
            self._control = Connection(version["webSocketDebuggerUrl"])
        return self._control

    def fresh_page(self):
        """A page in a browser context of its own, whose storage starts empty as a fresh
        profile's does, without the cost of starting another browser. Its close() ends
        the context with all its tabs."""
        context = self.control().send("Target.createBrowserContext")["browserContextId"]
        target = self.control().send("Target.createTarget", url="about:blank", newWindow=True,
                                     browserContextId=context)["targetId"]
        page = ContextPage(self, target, context)
        self.pages.append(page)
        return page

    def _connections(self):
        out = [self] + ([self._control] if self._control else [])
        for page in [self] + self.pages:
            out += page.tabs
        return out + self.pages

    def _devtools_port(self):
        path = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("chromium ended at start with status %d" % self.process.returncode)
            try:
                with open(path) as f:
                    first = f.readline().strip()
                if first:
                    return int(first)
            except OSError:
                pass
            time.sleep(0.05)
        raise RuntimeError("chromium did not open its DevTools port")

    def _end_group(self, sig):
        try:
            os.killpg(self.process.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    def kill(self):
        """Ends every process of the browser at once, as a crash or a power cut would: no
        process gets to finish anything."""
        for connection in self._connections() if hasattr(self, "ws") else []:
            connection.close_connection()
        self._end_group(signal.SIGKILL)
        self.process.wait()
        self._wait_group_gone()

    def _group_alive(self):
        """Whether a process of the browser's group still runs (a zombie, which only waits
        for whoever reaps orphans, does not count)."""
        return any(int(fields[2]) == self.process.pid and fields[0] != "Z"
                   for _, fields in process_stats())

    def _wait_group_gone(self):
        deadline = time.time() + 10
        while self._group_alive():
            if time.time() > deadline:
                raise RuntimeError("chromium's processes outlived SIGKILL")
            self._end_group(signal.SIGKILL)
            time.sleep(0.01)

    def _remove_profile(self):
        if self.owns_profile:
            shutil.rmtree(self.profile, ignore_errors=True)

    def close(self):
        for connection in self._connections():
            connection.close_connection()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        # Whatever it left running goes too.
        self._end_group(signal.SIGKILL)
        self._wait_group_gone()
        self._remove_profile()


class ContextPage(Page):
    """A page of a browser context of its own (Browser.fresh_page)."""

    def close(self):
        for page in self.tabs + [self]:
            page.close_connection()
        self.browser.control().send("Target.disposeBrowserContext", browserContextId=self.context)
        self.browser.pages.remove(self)


# KeyboardEvent key -> (key, code, Windows virtual key code, text)
_NAMED = {
    "Enter": ("Enter", "Enter", 13, "\r"),
    "Escape": ("Escape", "Escape", 27, ""),
    "Backspace": ("Backspace", "Backspace", 8, ""),
    "Tab": ("Tab", "Tab", 9, ""),
    " ": (" ", "Space", 32, " "),
    "ArrowUp": ("ArrowUp", "ArrowUp", 38, ""),
    "ArrowDown": ("ArrowDown", "ArrowDown", 40, ""),
    "ArrowLeft": ("ArrowLeft", "ArrowLeft", 37, ""),
    "ArrowRight": ("ArrowRight", "ArrowRight", 39, ""),
    "Home": ("Home", "Home", 36, ""),
    "End": ("End", "End", 35, ""),
    "Insert": ("Insert", "Insert", 45, ""),
    "Delete": ("Delete", "Delete", 46, ""),
}


def _key_event(name):
    if name in _NAMED:
        return _NAMED[name]
    if len(name) == 1 and name.isalpha():
        return (name, "Key" + name.upper(), ord(name.upper()), name)
    if len(name) == 1 and name.isdigit():
        return (name, "Digit" + name, ord(name), name)
    if name.startswith("F") and name[1:].isdigit():
        return (name, name, 111 + int(name[1:]), "")
    raise ValueError("no such key: %r" % name)


ALT, CTRL, SHIFT = 1, 2, 8


def png_rgb(path):
    """A PNG file of 8-bit RGB, or of RGBA wholly opaque, as (width, height, RGB bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length = int.from_bytes(data[pos : pos + 4], "big")
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width = int.from_bytes(body[0:4], "big")
            height = int.from_bytes(body[4:8], "big")
            assert body[8] == 8 and body[9] in (2, 6) and body[12] == 0, "8-bit RGB or RGBA only"
            channels = 3 if body[9] == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(width * height * 3)
    prior = bytearray(stride)
    n = channels
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - n] if x >= n else 0
            b = prior[x]
            c = prior[x - n] if x >= n else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[x] = (line[x] + pred) & 255
        if channels == 3:
            out[y * stride : (y + 1) * stride] = line
        else:
            assert all(v == 255 for v in line[3::4]), "a picture with transparent pixels"
            row = out[y * width * 3 : (y + 1) * width * 3]
            row[0::3], row[1::3], row[2::3] = line[0::4], line[1::4], line[2::4]
            out[y * width * 3 : (y + 1) * width * 3] = row
        prior = line
    return width, height, bytes(out)
