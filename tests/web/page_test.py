# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The page in headless Chromium, driven over the DevTools protocol like a player would.

Each test has a browser of its own with a fresh profile, so that its files in the
browser's storage start empty, and the page comes from a server on 127.0.0.1 that serves
it as tools/dev web does. The native program's scripted console says what the screen must
look like.

    page_test.py NATIVE_PROGRAM PAGE_FOLDER
"""

import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import ALT  # noqa: E402
from node_console_test import old_table, saved_game  # noqa: E402

NATIVE = PAGE = None


def native_run(script, files=None):
    """Runs the native program on the scripted console in a scratch folder; returns the
    folder's files afterwards, by name."""
    folder = tempfile.mkdtemp(prefix="stavrek-native-")
    try:
        shutil.copy(NATIVE, os.path.join(folder, "stavrek"))
        for name, data in (files or {}).items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        with open(os.path.join(folder, "run.txt"), "w") as f:
            f.write(script)
        env = {k: v for k, v in os.environ.items() if not k.startswith("STAVREK_")}
        env["STAVREK_SCRIPT"] = "run.txt"
        subprocess.run([os.path.join(folder, "stavrek")], cwd=folder, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        out = {}
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if name.endswith(".png"):
                out[name] = browser.png_rgb(path)
            else:
                with open(path, "rb") as f:
                    out[name] = f.read()
        return out
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def wait_until(condition, what, timeout=10):
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = browser.Server(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.browser = browser.Browser()
        self.browser.open(self.server.url)

    def tearDown(self):
        try:
            # Whatever a test did, the page said nothing wrong.
            self.assertEqual(self.browser.errors, [])
        finally:
            self.browser.close()

    def press(self, key, modifiers=0):
        """A key, then time for the program to take it: a player's pace, which never fills
        the keyboard's type-ahead buffer of 15 keys."""
        self.browser.key(key, modifiers)
        time.sleep(0.05)

    def canvas_changes_from(self, before, what):
        return wait_until(lambda: (lambda now: now if now != before else None)(self.browser.canvas()),
                          what)

    def import_files(self, files):
        """The Import button with FILES chosen; the page starts again on them."""
        folder = tempfile.mkdtemp(prefix="stavrek-import-")
        try:
            paths = []
            for name, data in files.items():
                paths.append(os.path.join(folder, name))
                with open(paths[-1], "wb") as f:
                    f.write(data)
            b = self.browser
            b.send("DOM.enable")
            chooser = b.send("Runtime.evaluate", expression="document.getElementById('chooser')")
            b.events.clear()
            b.send("DOM.setFileInputFiles", files=paths, objectId=chooser["result"]["objectId"])
            b.wait_event("Page.loadEventFired")
            b.evaluate("window.stavrek.ready")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_the_menu_is_drawn_as_the_console_draws_it_and_keys_move_it(self):
        native = native_run("png menu.png\nkey DOWN\npng down.png\nkey DOWN UP UP\npng up.png\n")
        self.assertEqual(self.browser.canvas(), native["menu.png"])
        self.browser.key("ArrowDown")
        wait_until(lambda: self.browser.canvas() == native["down.png"], "the menu's second item")
        for key in ("ArrowDown", "ArrowUp", "ArrowUp"):
            self.browser.key(key)
        wait_until(lambda: self.browser.canvas() == native["up.png"], "the menu's last item")

    def test_keys_start_a_game_and_move_the_block(self):
        b = self.browser
        menu = b.canvas()
        b.key("Enter")
        game = self.canvas_changes_from(menu, "the play screen")
        self.assertEqual(game[:2], (640, 400))
        # The block moves on the board, the upper 384 of the picture's 400 rows.
        board = lambda picture: picture[2][: 640 * 384 * 3]  # noqa: E731
        for key in ("ArrowRight", "ArrowDown", "ArrowLeft"):
            b.key(key)
            moved = wait_until(lambda: (lambda now: now if board(now) != board(game) else None)(
                b.canvas()), "the block to answer " + key)
            game = moved

    def test_a_saved_game_survives_a_reload(self):
        b = self.browser
        b.key("Enter")
        # Three blocks put down where neither they nor the way there are in the way of the
        # next, whichever way round the blocks are dealt: the bottom-left, the top-right,
        # then the middle of the bottom.
        for key in ["ArrowDown"] * 7 + ["Enter"] + ["ArrowRight"] * 13 + ["Enter"] + \
                ["ArrowRight"] * 6 + ["ArrowDown"] * 7 + ["Enter"]:
            self.press(key)
        b.key("s", ALT)
        saved = wait_until(lambda: b.files().get("STATE.STV"), "STATE.STV")
        self.assertEqual(len(saved), 226)
        b.evaluate("window.stavrek.kept()")
        b.reload()
        self.assertEqual(b.files().get("STATE.STV"), saved)
        self.press("Enter")
        self.press("l", ALT)
        # Saved again, the loaded game is the saved one: board, score, level and timer; only
        # the ticks of play have grown.
        time.sleep(0.5)
        b.key("s", ALT)
        again = wait_until(lambda: (lambda s: s if s and s != saved else None)(
            b.files().get("STATE.STV")), "the second save")
        self.assertEqual(again[:221], saved[:221])
        self.assertEqual(again[225], saved[225])

    def test_a_ranked_name_survives_a_reload(self):
        self.import_files({"STATE.STV": saved_game(4321)})
        b = self.browser
        b.key("Enter")
        b.key("l", ALT)
        time.sleep(0.5)
        b.key("Escape")
        time.sleep(0.5)
        b.type("Kestrel")
        b.key("Enter")
        table = lambda: b.files().get("STAVREK.HSC", b"")  # noqa: E731
        wait_until(lambda: b"Kestrel" in table(), "the table with the new name")
        b.evaluate("window.stavrek.kept()")
        b.reload()
        ranked = table()
        self.assertEqual(len(ranked), 280)
        self.assertEqual(int.from_bytes(ranked[0:4], "little"), 4321)
        self.assertEqual(ranked[4:5 + 7], b"\x07Kestrel")

    def test_the_program_ends_in_the_page_as_it_ends_anywhere(self):
        b = self.browser
        ends = [
            ("ESC in the menu", lambda: self.press("Escape"), 0),
            ("the Break button", lambda: b.evaluate("document.getElementById('break').click()"), 255),
            ("Ctrl+C in a game", lambda: (self.press("Enter"), self.press("c", browser.CTRL)), 255),
        ]
        for what, end, status in ends:
            with self.subTest(what):
                end()
                wait_until(lambda: b.evaluate("window.stavrek.status") is not None,
                           "the end of the program")
                self.assertEqual(b.evaluate("window.stavrek.status"), status)
                b.reload()

    def test_an_imported_older_table_is_converted(self):
        old = old_table([7000, 6000, 5000, 4000, 3000, 2000, 1000, 900, 800, 700])
        self.import_files({"stavrek.hsc": old})
        native = native_run("key ESC\n", {"STAVREK.HSC": old})
        self.assertEqual(self.browser.files().get("STAVREK.HSC"), native["STAVREK.HSC"])
        self.assertEqual(len(native["STAVREK.HSC"]), 280)


class ServerTest(unittest.TestCase):
    """The page's files as tools/dev web serves them."""

    @classmethod
    def setUpClass(cls):
        cls.server = browser.Server(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def get(self, name, **headers):
        request = urllib.request.Request(self.server.url + name, headers=headers)
        try:
            with urllib.request.urlopen(request) as response:
                return response.status, response.headers, response.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def test_the_script_and_the_module_carry_their_hash_and_the_page_is_revalidated(self):
        status, headers, html = self.get("")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Cache-Control"], "no-cache")
        script = re.search(rb'<script src="(stavrek\.([0-9a-f]{16})\.js)"></script>', html)
        self.assertIsNotNone(script)
        status, headers, js = self.get(script.group(1).decode())
        self.assertEqual(headers["Cache-Control"], "public, max-age=31536000, immutable")
        self.assertEqual(hashlib.sha256(js).hexdigest()[:16], script.group(2).decode())
        module = re.search(rb'"(stavrek\.([0-9a-f]{16})\.wasm)"', js)
        self.assertIsNotNone(module)
        status, headers, wasm = self.get(module.group(1).decode())
        self.assertEqual(headers["Content-Type"], "application/wasm")
        self.assertEqual(headers["Cache-Control"], "public, max-age=31536000, immutable")
        self.assertEqual(hashlib.sha256(wasm).hexdigest()[:16], module.group(2).decode())
        self.assertEqual(sorted(os.listdir(PAGE)), sorted(["index.html", script.group(1).decode(),
                                                           module.group(1).decode()]))
        # Revalidated: unchanged, the page costs a 304.
        status, _, body = self.get("index.html", **{"If-None-Match": headers_etag(self.get(""))})
        self.assertEqual((status, body), (304, b""))

    def test_the_files_go_out_compressed(self):
        _, _, html = self.get("")
        for name in ["index.html", re.search(rb'src="([^"]+\.js)"', html).group(1).decode()]:
            with self.subTest(name):
                _, plain_headers, plain = self.get(name)
                self.assertIsNone(plain_headers["Content-Encoding"])
                _, headers, packed = self.get(name, **{"Accept-Encoding": "gzip, deflate, br"})
                self.assertEqual(headers["Content-Encoding"], "gzip")
                self.assertEqual(headers["Vary"], "Accept-Encoding")
                self.assertEqual(gzip.decompress(packed), plain)
                self.assertLess(len(packed), len(plain) * (0.6 if name == "index.html" else 0.4))


def headers_etag(response):
    return response[1]["ETag"]


if __name__ == "__main__":
    NATIVE, PAGE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
