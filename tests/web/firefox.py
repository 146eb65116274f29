# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Headless Firefox ESR driven over WebDriver BiDi, its own remote protocol, on a websocket.

Only Debian's firefox-esr and python3-websocket are used: no driver program, nothing
downloaded. A page here has what the tests' players need of a page (tests/web/player.py):
open, reload, evaluate, text, key, type, files.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import websocket

# The WebDriver special keys of the KeyboardEvent keys the tests press.
_KEYS = {
    "Enter": "\ue007",
    "Escape": "\ue00c",
    "Backspace": "\ue003",
    "Tab": "\ue004",
    "ArrowLeft": "\ue012",
    "ArrowUp": "\ue013",
    "ArrowRight": "\ue014",
    "ArrowDown": "\ue015",
}
# The modifier bits of browser.py (ALT, CTRL, SHIFT) as WebDriver keys.
_MODIFIERS = [(1, "\ue00a"), (2, "\ue009"), (8, "\ue008")]


def firefox_program():
    return shutil.which("firefox-esr") or (
        "/usr/bin/firefox-esr" if os.path.exists("/usr/bin/firefox-esr") else None)


class Firefox:
    """One headless Firefox of a profile of its own, with one session and one tab."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="stavrek-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            # Nothing of its own on the network, no first-run pages, no prompts to wait on.
            for pref, value in [("app.update.disabledForTesting", "true"),
                                ("browser.shell.checkDefaultBrowser", "false"),
                                ("datareporting.policy.dataSubmissionEnabled", "false"),
                                ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
                                ("browser.startup.homepage_override.mstone", '"ignore"'),
                                ("dom.serviceWorkers.testing.enabled", "true"),
                                ("media.autoplay.default", "0"),
                                ("network.captive-portal-service.enabled", "false")]:
                f.write("user_pref(%r, %s);\n" % (pref, value))
        env = dict(os.environ, MOZ_HEADLESS="1")
        env.pop("DISPLAY", None)
        self.process = subprocess.Popen(
            [firefox_program(), "--headless", "--no-remote", "--profile", self.profile,
             "--remote-debugging-port=0"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env,
            start_new_session=True)
        url = None
        deadline = time.time() + 60
        while url is None and time.time() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            found = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
            if found:
                url = found.group(1)
        self.ws = None
        if url is None:
            self.close()
            raise RuntimeError("firefox did not offer WebDriver BiDi")
        # Its stderr still has to be read, or a full pipe stops it.
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        # Firefox refuses a connection that names an origin, as a web page's would.
        self.ws = websocket.create_connection(url + "/session", timeout=60, suppress_origin=True)
        self.next_id = 0
        self.send("session.new", capabilities={"alwaysMatch": {"acceptInsecureCerts": True}})
        self.context = self.send("browsingContext.getTree")["contexts"][0]["context"]

    def send(self, method, **params):
        self.next_id += 1
        ident = self.next_id
        self.ws.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == ident:
                if message.get("type") == "error":
                    raise RuntimeError("%s: %s %s" % (method, message.get("error"),
                                                      message.get("message")))
                return message.get("result", {})

    def evaluate(self, expression):
        """The value of a JavaScript expression, promises awaited, through JSON."""
        result = self.send(
            "script.evaluate", target={"context": self.context}, awaitPromise=True,
            expression="Promise.resolve(%s).then((v) => JSON.stringify(v === undefined ? "
                       "null : v))" % expression)
        if result.get("type") == "exception":
            raise RuntimeError("%s: %s" % (expression[:60], result["exceptionDetails"]["text"]))
        return json.loads(result["result"]["value"])

    def open(self, url):
        """Loads the page and waits until its first screen is drawn."""
        self.send("browsingContext.navigate", context=self.context, url=url, wait="complete")
        self.evaluate("window.stavrek.ready")

    def reload(self):
        self.send("browsingContext.reload", context=self.context, wait="complete")
        self.evaluate("window.stavrek.ready")

    def text(self, selector):
        return self.evaluate("document.querySelector(%r).textContent" % selector)

    def key(self, name, modifiers=0):
        """Presses and releases a key: NAME is a KeyboardEvent key, MODIFIERS browser.py's."""
        held = [key for bit, key in _MODIFIERS if modifiers & bit]
        value = _KEYS.get(name, name)
        actions = ([{"type": "keyDown", "value": k} for k in held] +
                   [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}] +
                   [{"type": "keyUp", "value": k} for k in reversed(held)])
        self.send("input.performActions", context=self.context,
                  actions=[{"type": "key", "id": "keyboard", "actions": actions}])

    def type(self, text):
        for ch in text:
            self.key(ch)

    def files(self):
        """The page's files, by name, as bytes."""
        found = self.evaluate("""(() => {
          const out = {};
          const files = window.stavrek.files();
          for (const name in files) out[name] = Array.from(files[name]);
          return out;
        })()""")
        return {name: bytes(values) for name, values in found.items()}

    def close(self):
        try:
            self.ws.close()
        except Exception:  # never connected, or gone already
            pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self.process.stderr.close()
        shutil.rmtree(self.profile, ignore_errors=True)
