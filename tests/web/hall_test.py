# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The page's Send button and the shared Hall of Fame, in headless Chromium: a game played
and ranked in the page is sent with the button to a real stavrek-server on the loopback
(SQLite in a scratch folder), the page says what came back, and the server's own page
links the entry to the game's page, which replays it to the same table. The page is
published for the test with the server's address, as a site builds it (STAVREK_HALL).

    hall_test.py NATIVE_PROGRAM SERVER_PROGRAM BUILD_WEB_FOLDER CMAKE
"""

import html
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import page_test  # noqa: E402
import player  # noqa: E402
from node_console_test import saved_game  # noqa: E402

wait_until = player.wait_until
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAME = "Kestrel"
# The console's names of the keys that place blocks, and the page's.
PAGE_KEYS = {"DOWN": "ArrowDown", "RIGHT": "ArrowRight", "SPACE": " ", "ENTER": "Enter"}


def placements(seed):
    """Blocks put down at places drawn from SEED: each cycled, moved down and right, and
    put down."""
    rng = random.Random(seed)
    keys = []
    for _ in range(1 + seed // 20):
        keys += ["SPACE"] * rng.randrange(3) + ["DOWN"] * rng.randrange(10) + \
            ["RIGHT"] * rng.randrange(16) + ["ENTER"]
    return keys


def score_of(table, name):
    return next((s for s, n in player.entries(table) if name in n), None)


def a_scoring_game(started):
    """Keys that, after the recording STARTED (a game just begun), end the game with a
    score that ranks, as the native console replays them; and that score. The deal is the
    session's own, so the console, which replays it, finds keys that score with it."""
    for seed in range(400):
        keys = placements(seed)
        script = started + "".join("key %s\n" % k for k in keys) + \
            "key ESC\nwait 600ms\ntype %s\nkey ENTER\nwait 400ms\n" % NAME
        score = score_of(page_test.native_run(script).get("STAVREK.HSC", b""), NAME)
        if score:
            return keys, score
    raise AssertionError("no placements of blocks scored")


class Hall:
    """stavrek-server on 127.0.0.1, its database and replays in FOLDER."""

    def __init__(self, program, folder, page_url, origin):
        self.log = open(os.path.join(folder, "server.log"), "w+")
        self.process = subprocess.Popen(
            [program, "--listen", "127.0.0.1:0",
             "--database", "sqlite:" + os.path.join(folder, "hall.sqlite"),
             "--work", os.path.join(folder, "work"),
             "--page", page_url, "--allow-origin", origin, "--posts-per-minute", "0"],
            stdout=subprocess.PIPE, stderr=self.log, stdin=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"listening on [0-9.]+:(\d+)", line)
        if not found:
            self.close()
            raise RuntimeError("stavrek-server did not start: %r" % line)
        self.url = "http://127.0.0.1:%s/" % found.group(1)

    def get(self, path):
        with urllib.request.urlopen(self.url + path, timeout=30) as answer:
            return answer.read().decode()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class HallTest(browser.OpenPageTestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="stavrek-hall-test-")
        page = os.path.join(cls.scratch, "page")
        os.mkdir(page)
        cls.folder = page
        super().setUpClass()
        try:
            cls.hall = Hall(SERVER, cls.scratch, cls.server.url, cls.server.url.rstrip("/"))
            # The page as a site publishes it with its Hall's address (hosts/web/web.cmake).
            subprocess.run(
                [CMAKE, "-DLINKED=" + os.path.join(BUILD_WEB, "linked"), "-DPAGE=" + page,
                 "-DHTML=" + os.path.join(SOURCE, "hosts", "web", "index.html"),
                 "-DWORKER=" + os.path.join(SOURCE, "hosts", "web", "sw.js"),
                 "-DICONS=" + os.path.join(BUILD_WEB, "icons"), "-DHALL=" + cls.hall.url,
                 "-P", os.path.join(SOURCE, "hosts", "web", "publish.cmake")], check=True)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "hall"):
            cls.hall.close()
        super().tearDownClass()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def press(self, key, modifiers=0):
        super().press(PAGE_KEYS.get(key, key), modifiers)

    def hidden(self, selector):
        return self.browser.evaluate("document.querySelector(%s).hidden" % json.dumps(selector))

    def status(self):
        return self.browser.text("#status")

    def sent(self, before=""):
        """What the page says of the answer to Send, once it has one."""
        return wait_until(lambda: (lambda s: s if s != before and "Sending" not in s else None)(
            self.status()), "the answer to Send", timeout=30)

    def test_send_enters_a_ranked_game_and_the_shared_page_s_link_replays_it(self):
        b = self.browser
        self.assertTrue(self.hidden("#send"))
        self.press("Enter")
        wait_until(lambda: "Score 0" in page_test.said(b), "the game")
        keys, score = a_scoring_game(b.evaluate("window.stavrek.recording()"))
        for key in keys + ["Escape"]:
            self.press(key)
            # A block put down may take its matches away slowly: the keys never pile up.
            if key == "ENTER":
                time.sleep(0.3)
        # Typed ahead, as a quick player does.
        b.type(NAME)
        self.press("Enter")
        wait_until(lambda: score_of(player.table_of(b), NAME) == score, "the table with " + NAME)
        # A game that ranked: the button is there; nothing was sent without its click.
        wait_until(lambda: not self.hidden("#send"), "the Send button")
        self.assertEqual(json.loads(self.hall.get("api/hall"))["entries"], [])
        b.click("#send")
        answer = self.sent()
        entries = json.loads(self.hall.get("api/hall"))["entries"]
        self.assertEqual([(e["score"], e["place"]) for e in entries], [(score, 1)])
        e = entries[0]
        self.assertIn(NAME, e["name"])
        self.assertEqual(answer, "Entered in the shared Hall of Fame: %s, %d at level %d in "
                         "%02d:%02d, is 1st." % (e["name"], score, e["level"], e["time"] // 60,
                                                 e["time"] % 60))
        # Said as the page's other notes are, for a screen reader.
        self.assertEqual(b.evaluate("document.getElementById('status').getAttribute('role')"),
                         "status")
        table = player.table_of(b)
        # The shared page's link for the entry replays the game in the game's page.
        links = re.findall(r'href="([^"]*#replay=[^"]*)"', self.hall.get(""))
        self.assertEqual(len(links), 1, links)
        link = html.unescape(links[0])
        self.assertTrue(link.startswith(self.server.url + "#replay="), link)
        other = self.chromium.fresh_page()
        self.addCleanup(other.close)
        other.open(link)
        wait_until(lambda: other.evaluate("window.stavrek.status") is not None,
                   "the end of the replay", timeout=60)
        self.assertEqual(other.text("#note"), "the replay is over")
        self.assertEqual(player.table_of(other), table)
        self.assertTrue(other.evaluate("document.getElementById('send').hidden"))
        self.assertEqual(other.errors, [])

        # The ended program started again: the earlier run's recording is still the visit's,
        # to download and to send, where it is entered once.
        self.press("Escape")
        wait_until(lambda: b.evaluate("window.stavrek.status") is not None, "the end")
        first = b.evaluate("window.stavrek.recording()")
        time.sleep(0.6)
        b.events.clear()
        b.key("x")
        b.wait_event("Page.loadEventFired")
        b.evaluate("window.stavrek.ready")
        self.assertEqual(b.evaluate("window.stavrek.recordings()"), [first, ""])
        self.assertEqual(b.text("#run"), "Run 2 of 2")
        self.assertTrue(self.hidden("#send"))
        b.click("#run")
        self.assertEqual(b.text("#run"), "Run 1 of 2")
        self.assertFalse(self.hidden("#send"))
        downloads = os.path.join(self.scratch, "downloads")
        os.mkdir(downloads)
        b.downloads_to(downloads)
        b.click("#download")
        wait_until(lambda: [n for n in os.listdir(downloads) if n.endswith(".txt")],
                   "the download")
        name = [n for n in os.listdir(downloads) if n.endswith(".txt")][0]
        path = os.path.join(downloads, name)
        wait_until(lambda: os.path.getsize(path) == len(first.encode()), "the whole download")
        with open(path) as f:
            self.assertEqual(f.read(), first)
        before = self.status()
        b.click("#send")
        self.assertTrue(self.sent(before).startswith("Already in the shared Hall of Fame: %s, %d "
                                                     % (e["name"], score)), self.status())
        self.assertEqual(len(json.loads(self.hall.get("api/hall"))["entries"]), 1)

    def test_a_refused_game_is_told_why(self):
        b = self.browser
        # A ranked game that went on from a saved game made before the recording.
        player.import_files(b, {"STATE.STV": saved_game(4321)})
        player.rank(b, NAME)
        wait_until(lambda: not self.hidden("#send"), "the Send button")
        b.click("#send")
        self.assertEqual(self.sent(), "The shared Hall of Fame did not enter it: the replay ranks "
                         "no game: its ranked game went on from a saved game made before the "
                         "recording, whose board and score nothing proves.")
        self.assertEqual(json.loads(self.hall.get("api/hall"))["entries"], [])
        # The browser notes the refusal's status among its errors; nothing else went wrong.
        b.errors = [e for e in b.errors if "status of 422" not in e]


if __name__ == "__main__":
    page_test.NATIVE, SERVER, BUILD_WEB, CMAKE = sys.argv[1:5]
    browser.require_a_browser(os.path.join(BUILD_WEB, "page"), page_test.NATIVE)
    if not os.path.exists(SERVER):
        from skipping import skip_test
        skip_test("the Send button's test needs stavrek-server %s; build it first (tools/dev "
                  "check)" % SERVER)
    unittest.main(argv=sys.argv[:1], verbosity=2)
