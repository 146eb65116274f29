# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The page in headless Chromium, driven over the DevTools protocol like a player would.

Each test has a page of its own in a browser context of its own, so that its files in
the browser's storage start empty as a fresh profile's do, and the page comes from a server on 127.0.0.1 that serves
it as tools/dev web does. The native program's scripted console says what the screen must
look like. The buttons are clicked as a mouse clicks them.

    page_test.py NATIVE_PROGRAM PAGE_FOLDER
"""

import gzip
import hashlib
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

# The modules beside it leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import ALT  # noqa: E402
from node_console_test import old_table, saved_game  # noqa: E402
import player  # noqa: E402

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


wait_until = player.wait_until


class PageTest(browser.OpenPageTestCase):

    def canvas_changes_from(self, before, what):
        return wait_until(lambda: (lambda now: now if now != before else None)(self.browser.canvas()),
                          what)

    def import_files(self, files):
        """The Import button with FILES chosen, and the page's question answered with
        Replace; the page starts again on them."""
        player.import_files(self.browser, files)

    def downloads(self):
        """A folder for the page's downloads, removed after the test; and a function that
        waits for a download of a name and gives its bytes."""
        folder = tempfile.mkdtemp(prefix="stavrek-downloads-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.browser.downloads_to(folder)

        def downloaded(name):
            path = os.path.join(folder, name)
            wait_until(lambda: os.path.exists(path), "the download of " + name)
            with open(path, "rb") as f:
                return f.read()

        return folder, downloaded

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

    def test_a_twinkling_screen_is_drawn_ten_times_a_second(self):
        # As often as any screen that changes by itself: a sparkle, not a slow stepping of
        # colours (a loaded machine may draw fewer).
        b = self.browser
        b.evaluate("""(function () {
          var p = CanvasRenderingContext2D.prototype, put = p.putImageData;
          window.__frames = 0;
          p.putImageData = function () { ++window.__frames; return put.apply(this, arguments); };
        })()""")
        seconds = 3
        for what, keys in (("the Hall of Fame", ["ArrowDown", "ArrowDown", "Enter"]),
                           ("the help page", ["ArrowDown", "Enter"])):
            with self.subTest(what):
                for key in keys:
                    b.key(key)
                    time.sleep(0.05)
                time.sleep(1)
                before = b.evaluate("window.__frames")
                time.sleep(seconds)
                frames = b.evaluate("window.__frames") - before
                self.assertLessEqual(frames, 11 * seconds)
                self.assertGreaterEqual(frames, 5 * seconds)
                b.key("Escape")
                wait_until(lambda: "Quit from Stavrek" in said(b), "the menu again")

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


    # ---- The buttons, clicked -----------------------------------------------------

    def test_picture_saves_the_screen_as_the_native_png_dump_shows_it(self):
        b = self.browser
        folder, downloaded = self.downloads()
        native = native_run("png menu.png\nkey DOWN\npng down.png\n")
        b.click("#picture")
        first = self.write(folder, "first", downloaded("stavrek-001.png"))
        self.assertEqual(browser.png_rgb(first), native["menu.png"])
        self.assertIn("stavrek-001.png", b.text("#status"))
        # F12, the native window's picture key, where the browser lets the page have it.
        b.key("ArrowDown")
        wait_until(lambda: b.canvas() == native["down.png"], "the menu's second item")
        b.key("F12")
        second = self.write(folder, "second", downloaded("stavrek-002.png"))
        self.assertEqual(browser.png_rgb(second), native["down.png"])
        # The key went to no one else: the menu is where it was.
        time.sleep(0.2)
        self.assertEqual(b.canvas(), native["down.png"])

    def write(self, folder, name, data):
        path = os.path.join(folder, name + ".png")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_break_ends_the_program_and_a_key_or_a_click_starts_it_again(self):
        b = self.browser
        for again in ("a key", "a click on the screen", "a tap on the screen"):
            with self.subTest(again):
                b.click("#break")
                wait_until(lambda: b.evaluate("window.stavrek.status") == 255, "the end of the program")
                self.assertIn("Press a key, tap or click", b.text("#status"))
                # A key at once is taken for one pressed twice in a hurry; a player's next is not.
                time.sleep(0.6)
                b.events.clear()
                if again == "a key":
                    b.key("x")
                elif again.startswith("a click"):
                    b.click("#screen")
                else:
                    x, y = b.evaluate("(() => { const r = document.getElementById('screen')"
                                      ".getBoundingClientRect(); return [r.left + 10, r.top + 10]; })()")
                    b.send("Input.dispatchTouchEvent", type="touchStart",
                           touchPoints=[{"x": x, "y": y}])
                    # The page starts again as the touch begins: a browser that is loading
                    # it anew may never answer for the touch's end (it once kept the test
                    # waiting a minute, and failed it).
                    b.post("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
                b.wait_event("Page.loadEventFired")
                b.evaluate("window.stavrek.ready")
                self.assertIsNone(b.evaluate("window.stavrek.status"))
                self.assertEqual(b.text("#status"), "")

    def test_fullscreen_goes_in_and_out(self):
        b = self.browser
        b.click("#fullscreen")
        wait_until(lambda: b.evaluate("document.fullscreenElement && "
                                      "document.fullscreenElement.id") == "box", "fullscreen")
        # The game's keys still reach it in fullscreen.
        menu = b.canvas()
        b.key("ArrowDown")
        wait_until(lambda: b.canvas() != menu, "the menu to answer a key")
        # The buttons are outside the fullscreen picture: Alt+Enter leaves it.
        b.key("Enter", ALT)
        wait_until(lambda: b.evaluate("document.fullscreenElement === null"), "the end of fullscreen")

    def test_export_downloads_the_stored_files(self):
        b = self.browser
        self.import_files({"STATE.STV": saved_game(4321)})
        player.rank(b, "Kestrel")
        b.evaluate("window.stavrek.kept()")
        folder, downloaded = self.downloads()
        b.click("#export")
        stored, _ = b.stored()
        self.assertEqual(downloaded("STAVREK.HSC"), stored["STAVREK.HSC"])
        self.assertEqual(downloaded("STATE.STV"), stored["STATE.STV"])
        self.assertIn(b"Kestrel", stored["STAVREK.HSC"])

    # ---- Import -------------------------------------------------------------------

    def test_import_refuses_what_the_game_could_not_read_and_changes_nothing(self):
        b = self.browser
        self.import_files({"STATE.STV": saved_game(4321)})
        player.rank(b, "Kestrel")
        b.evaluate("window.stavrek.kept()")
        draw = random.Random(21)
        noise = lambda n: bytes(draw.randrange(256) for _ in range(n))  # noqa: E731
        long_name = bytearray(b.files()["STAVREK.HSC"])
        long_name[28 * 3 + 4] = 200
        bad_level = bytearray(b.files()["STAVREK.HSC"])
        bad_level[28 * 9 + 25] = 7
        border = bytearray(saved_game(100))
        border[0] = ord("a")
        folder = tempfile.mkdtemp(prefix="stavrek-import-")
        self.addCleanup(shutil.rmtree, folder, True)
        huge = os.path.join(folder, "huge.hsc")
        with open(huge, "wb") as f:
            f.truncate(50 * 1000 * 1000)
        cases = [
            ("a damaged table", {"noise.HSC": noise(100)}, "is no high-score table"),
            ("an empty table", {"STAVREK.HSC": b""}, "empty"),
            ("a table of a size no table has", {"odd.hsc": noise(279)}, "no whole table"),
            ("a table of 50 MB", huge, "larger than any"),
            ("a table too large", {"big.hsc": noise(751)}, "larger than any"),
            ("a table with a damaged name", {"name.hsc": bytes(long_name)}, "entry 4 is damaged"),
            ("a table with a level the game has not", {"level.hsc": bytes(bad_level)}, "entry 10"),
            ("a short saved game", {"short.STV": noise(10)}, "too short"),
            ("a saved game too long", {"long.stv": saved_game(100) + b"x"}, "larger than any"),
            ("a saved game of noise", {"noise.stv": noise(226)}, "no game Stavrek could have saved"),
            ("a saved game with a tile on the border", {"border.stv": bytes(border)}, "no game"),
            ("a file of another kind", {"notes.txt": b"hello"}, "neither"),
            ("two tables at once", {"one.hsc": old_table(list(range(10))),
                                    "two.hsc": old_table(list(range(10)))},
             "one high-score table at most"),
            ("a good table beside a bad saved game", {"good.hsc": old_table(list(range(10))),
                                                      "bad.stv": noise(20)}, "too short"),
        ]
        files_before, stored_before = b.files(), b.stored()
        b.evaluate("window.__samePage = true")
        for what, files, told in cases:
            with self.subTest(what):
                if isinstance(files, str):
                    b.choose_files([files])
                else:
                    player.import_files(b, files, answer=None)
                wait_until(lambda: "Not imported" in b.text("#status"), "the page to refuse it")
                self.assertIn(told, b.text("#status"))
                self.assertIn("Nothing was changed", b.text("#status"))
                self.assertTrue(b.evaluate("document.getElementById('ask').hidden"))
                self.assertTrue(b.evaluate("window.__samePage"))
                self.assertEqual(b.files(), files_before)
                self.assertEqual(b.stored(), stored_before)
                b.evaluate("document.getElementById('status').textContent = ''")

    def test_an_import_asks_first_and_the_replaced_file_stays_exportable(self):
        b = self.browser
        self.import_files({"STATE.STV": saved_game(4321)})
        player.rank(b, "Kestrel")
        b.evaluate("window.stavrek.kept()")
        mine = b.files()["STAVREK.HSC"]
        old = old_table([7000, 6000, 5000, 4000, 3000, 2000, 1000, 900, 800, 700])
        # Kept: the player says no, and nothing changes.
        player.import_files(b, {"stavrek.hsc": old}, answer="#keep")
        self.assertTrue(b.evaluate("document.getElementById('ask').hidden"))
        self.assertEqual(b.stored()[0]["STAVREK.HSC"], mine)
        # Replaced: the table is the imported one, and the player's own stays exportable.
        player.import_files(b, {"stavrek.hsc": old})
        native = native_run("key ESC\n", {"STAVREK.HSC": old})
        self.assertEqual(b.files()["STAVREK.HSC"], native["STAVREK.HSC"])
        self.assertEqual(b.stored()[1], {"STAVREK.HSC": mine})
        folder, downloaded = self.downloads()
        b.click("#export")
        self.assertEqual(downloaded("STAVREK-replaced.HSC"), mine)
        self.assertEqual(downloaded("STAVREK.HSC"), native["STAVREK.HSC"])
        # Until the next import, which keeps what it replaces instead.
        player.import_files(b, {"STATE.STV": saved_game(99)})
        self.assertEqual(b.stored()[1], {"STATE.STV": saved_game(4321)})

    # ---- The page explains itself -------------------------------------------------

    def test_opened_from_a_file_the_page_says_how_to_serve_it(self):
        b = self.browser
        b.events.clear()
        b.send("Page.navigate", url="file://" + os.path.abspath(os.path.join(PAGE, "index.html")))
        b.wait_event("Page.loadEventFired")
        wait_until(lambda: "tools/dev web" in b.text("#status"), "the page's word on serving it")
        time.sleep(0.3)

    def test_the_page_asks_the_browser_to_keep_its_files_once_the_player_keeps_one(self):
        # A first visit: a storage of its own, the browser's asking counted from the start.
        b = self.chromium.fresh_page()
        self.addCleanup(b.close)
        b.send("Page.enable")
        b.send("Page.addScriptToEvaluateOnNewDocument", source="""
          window.__asked = 0;
          const persist = navigator.storage.persist.bind(navigator.storage);
          navigator.storage.persist = () => { ++window.__asked; return persist(); };""")
        b.open(self.server.url)
        # A first visit asks nothing: a browser may ask the player before anything is kept.
        time.sleep(0.5)
        self.assertEqual((b.evaluate("window.__asked"), b.text("#note")), (0, ""))
        # A saved game is the first thing kept: a browser that will not promise it, and the
        # page says what that means.
        player.saved_again(b, player.start_and_save(b))
        wait_until(lambda: "has not promised" in b.text("#note"), "the note on the files' lasting")
        self.assertIn("may clear them", b.text("#note"))
        self.assertEqual(b.evaluate("window.__asked"), 1)
        # One that does, at the next visit with files kept: no word.
        b.grant(["durableStorage"], self.server.url.rstrip("/"))
        b.reload()
        wait_until(lambda: b.evaluate("navigator.storage.persisted()"), "the files kept for good")
        time.sleep(0.3)
        self.assertEqual(b.text("#note"), "")


said = player.said


def said_text(dump):
    """What the page reads out of a text screen, from the native console's text dump: its
    rows without their trailing blanks, the blank ones and those of frame alone left out."""
    rows = [row.rstrip(" \u00a0") for row in dump.decode("utf-8").split("\n")]
    return "\n".join(row for row in rows if row.strip(FRAME + " "))


FRAME = "".join(chr(c) for c in range(0x2500, 0x2580))


# What the page records of the keys it gives the program, in place of giving them.
RECORD_KEYS = """(() => {
  window.__keys = [];
  Module._stavrek_key = function (code, key, mods) {
    window.__keys.push([UTF8ToString(key), mods, performance.now()]);
    return 1;
  };
  // The page's own moments of a lifted finger and of each change of the stubbed pad, so
  // that a check of a held key's repeats counts the time the page saw it held, however
  // slowly a loaded machine brings the test's steps.
  window.__lifted = [];
  for (const kind of ["touchend", "pointerup"]) {
    document.addEventListener(kind, () => window.__lifted.push(performance.now()), true);
  }
  window.__steps = [];
})()"""


class RepeatChecks:
    def assert_repeats_as_a_held_key(self, times, held):
        """TIMES are the moments a direction held for HELD milliseconds (as the page saw it,
        from the first of them) went to the program: once at once, again after half a
        second, then about eleven a second."""
        self.assertGreaterEqual(len(times), 4, times)
        # Never sooner than due; a late one brings the next closer, not a burst.
        for k, t in enumerate(times[1:]):
            self.assertGreaterEqual(t - times[0], 500 + k * 91.7 - 1, times)
        for a, b in zip(times[1:], times[2:]):
            self.assertGreaterEqual(b - a, 91.7 / 2 - 1, times)
        self.assertLessEqual(len(times), 1 + int((held - 500) / 91.7) + 2, (times, held))


class TouchTest(browser.PageTestCase, RepeatChecks):
    """The page on a phone: 390x844 CSS pixels, a touch screen and no keyboard."""

    KEYS = {"UP", "DOWN", "LEFT", "RIGHT", "SPACE", "ENTER", "ESC", "ALT+S", "ALT+L"}

    def setUp(self):
        super().setUp()
        self.phone(390, 844)
        self.browser.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        self.browser.open(self.server.url)

    def tearDown(self):
        self.assertEqual(self.browser.errors, [])

    def phone(self, width, height):
        self.browser.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                          deviceScaleFactor=2, mobile=True)

    def centre(self, selector):
        return self.browser.evaluate(
            """(() => { const r = document.querySelector(%r).getBoundingClientRect();
                        return [r.left + r.width / 2, r.top + r.height / 2]; })()""" % selector)

    def touch(self, selector, kind):
        x, y = self.centre(selector)
        points = [{"x": x, "y": y}] if kind != "touchEnd" else []
        self.browser.send("Input.dispatchTouchEvent", type=kind, touchPoints=points)

    def tap(self, selector):
        self.touch(selector, "touchStart")
        self.touch(selector, "touchEnd")
        time.sleep(0.05)

    def test_the_keys_are_on_the_page_beside_the_picture_and_nothing_scrolls(self):
        b = self.browser
        for width, height in ((390, 844), (844, 390)):
            with self.subTest("%dx%d" % (width, height)):
                self.phone(width, height)
                shown = b.evaluate("""(() => {
                  const box = (e) => { const r = e.getBoundingClientRect();
                    return [r.left, r.top, r.right, r.bottom]; };
                  const keys = {};
                  document.querySelectorAll('[data-key]').forEach((k) => {
                    keys[k.dataset.key] = [k.tagName].concat(box(k)); });
                  const e = document.scrollingElement;
                  return { canvas: box(document.getElementById('screen')), keys: keys,
                    typing: box(document.getElementById('typing')),
                    buttons: Array.from(document.querySelectorAll('#bar button:not([hidden])'),
                                        box).filter((r) => r[2] > r[0]),
                    scroll: [e.scrollWidth, e.scrollHeight], view: [innerWidth, innerHeight] };
                })()""")
                left, top, right, bottom = shown["canvas"]
                self.assertEqual(set(shown["keys"]), self.KEYS)
                self.assertLessEqual(shown["scroll"][0], shown["view"][0])
                self.assertLessEqual(shown["scroll"][1], shown["view"][1])
                if width < height:
                    # Portrait: the picture spans the width, at 4:3, the keys below it.
                    self.assertAlmostEqual(right - left, width, delta=0.5)
                    self.assertAlmostEqual(bottom - top, width * 3 / 4, delta=0.5)
                else:
                    # Landscape: the picture as tall as the screen, the keys at its side.
                    self.assertAlmostEqual(bottom - top, height, delta=0.5)
                for name, (tag, l, t, r, bo) in shown["keys"].items():
                    self.assertEqual(tag, "BUTTON")
                    self.assertGreaterEqual(min(r - l, bo - t), 44, name)
                    self.assertGreaterEqual(t if width < height else l,
                                            bottom if width < height else right, name)
                    self.assertLessEqual(bo, height)
                    self.assertLessEqual(r, width)
                l, t, r, bo = shown["typing"]
                self.assertGreaterEqual(bo - t, 44)
                for l, t, r, bo in shown["buttons"]:
                    self.assertGreaterEqual(bo - t, 44)
                    self.assertLessEqual(bo, height)

    def test_taps_play_the_keys_and_the_typing_field_types(self):
        b = self.browser
        native = native_run("key DOWN\nkey ENTER\nkey ENTER\nkey n\npng options.png\n"
                            "text options.txt\n")
        self.assertIsNone(b.evaluate("StavrekPage.speaker.audio"))
        self.tap('[data-key="DOWN"]')
        # The first tap started the sound, inside the tap.
        self.assertEqual(b.evaluate("StavrekPage.speaker.audio.state"), "running")
        self.tap('[data-key="ENTER"]')
        self.tap('[data-key="ENTER"]')
        self.tap("#typing")
        self.assertEqual(b.evaluate("document.activeElement.id"), "typing")
        # As a phone's keyboard types: text into the field, no key events.
        b.send("Input.insertText", text="n")
        wait_until(lambda: b.canvas() == native["options.png"], "the sound question answered")
        self.assertEqual(b.evaluate("document.getElementById('typing').value"), " ")
        # A phone's backspace is no key of its own, only the field's text deleted: one
        # BACKSPACE for the game.
        b.evaluate(RECORD_KEYS)
        b.send("Input.dispatchKeyEvent", type="keyDown", key="Unidentified", code="",
               windowsVirtualKeyCode=229)
        b.send("Input.dispatchKeyEvent", type="keyUp", key="Unidentified", code="",
               windowsVirtualKeyCode=229)
        b.evaluate("(() => { const t = document.getElementById('typing'); t.value = '';"
                   "t.dispatchEvent(new InputEvent('input', { inputType: "
                   "'deleteContentBackward' })); })()")
        self.assertEqual([k[0] for k in b.evaluate("window.__keys")], ["Backspace"])
        # Read out but for its frame, and its strip of levels, which is read as the choices.
        plain = lambda text: [r for r in text.split("\n") if "Level 1" not in r]  # noqa: E731
        wait_until(lambda: plain(said(b)) == plain(said_text(native["options.txt"])),
                   "the Options screen read out")

    def test_a_held_direction_repeats_as_a_held_key(self):
        b = self.browser
        b.evaluate(RECORD_KEYS)
        self.touch('[data-key="RIGHT"]', "touchStart")
        time.sleep(1.2)
        self.touch('[data-key="RIGHT"]', "touchEnd")
        sent = b.evaluate("window.__keys")
        lifted = b.evaluate("window.__lifted[0]")
        time.sleep(0.3)
        self.assertEqual(b.evaluate("window.__keys.length"), len(sent))
        self.assertEqual({key for key, _, _ in sent}, {"ArrowRight"})
        self.assert_repeats_as_a_held_key([t for _, _, t in sent], lifted - sent[0][2])
        # The keys that do not move once a tap: the menu's ALT+S as the keyboard's.
        b.evaluate("window.__keys = []")
        self.touch('[data-key="ALT+S"]', "touchStart")
        time.sleep(0.7)
        self.touch('[data-key="ALT+S"]', "touchEnd")
        self.assertEqual([k[:2] for k in b.evaluate("window.__keys")], [["s", 4]])


class ReadAloudTest(browser.OpenPageTestCase):
    """The page for a player who hears it, or who has only a keyboard."""

    def test_the_text_screens_are_read_out_as_they_change(self):
        b = self.browser
        self.assertEqual(b.evaluate("document.getElementById('said').getAttribute('aria-live')"),
                         "polite")
        self.assertEqual(b.evaluate("document.getElementById('screen').getAttribute('role')"),
                         "img")
        self.assertTrue(b.evaluate("document.getElementById('screen').getAttribute('aria-label')"))
        # The Hall of Fame as a table, the Options as their choices: no frame.
        title = "               Stavrek - v2.1"
        table = "\n".join([title, "The Hall of Fame: place, name, level, time, score"] + [
            "Place %d: The Unknown Champion, level 1, time none, score 0" % n
            for n in range(1, 11)])
        options = "\n".join([title, "Levels, tile kinds/tiles in a row to clear: " + ", ".join(
            "Level %d %d/%d" % (n, 3 + (n - 1) % 3, 3 + (n - 1) // 3) for n in range(1, 7))])
        screens = [
            ("the menu", [], None),
            ("the Hall of Fame", ["DOWN", "DOWN", "ENTER"], table),
            # The menu is back where it was left.
            ("the menu again", ["ESC"], None),
            ("the help page", ["DOWN", "ENTER"], None),
            ("the Options", ["ESC", "UP", "UP", "ENTER"], options),
        ]
        keys = {"DOWN": "ArrowDown", "UP": "ArrowUp", "ENTER": "Enter", "ESC": "Escape"}
        script = ""
        for what, pressed, heard in screens:
            with self.subTest(what):
                script += "".join("key %s\n" % k for k in pressed)
                native = native_run(script + "text screen.txt\n")
                for k in pressed:
                    b.key(keys[k])
                    time.sleep(0.05)
                wait_until(lambda: said(b) == (heard or said_text(native["screen.txt"])), what)

    def test_what_stands_out_is_read_out_as_the_choice(self):
        b = self.browser
        chosen = lambda: b.text("#chosen")  # noqa: E731
        self.assertEqual(b.evaluate("document.getElementById('chosen').getAttribute('aria-live')"),
                         "polite")
        steps = [
            ([], "I want to Start a New Game!"),
            (["ArrowDown"], "Let me set the Options!"),
            (["ArrowUp", "ArrowUp"], "Quit from Stavrek, Please!"),
            (["ArrowDown", "ArrowDown", "Enter"], "Level 1 3/3"),
            (["ArrowRight"], "Level 2 4/3"),
        ]
        for keys, want in steps:
            with self.subTest(want):
                for key in keys:
                    b.key(key)
                    time.sleep(0.05)
                wait_until(lambda: chosen() == want, want)

    def test_the_play_screen_is_read_out_as_its_score_and_time(self):
        b = self.browser
        player.import_files(b, {"STATE.STV": saved_game(4321)})
        b.key("Enter")
        wait_until(lambda: said(b).startswith("Score 0, time 00:00\nBlock at column 1, row 1, "),
                   "the new game's score and block")
        b.key("l", ALT)
        wait_until(lambda: said(b).startswith("Score 4321, time "), "the loaded score")
        # The end is a text screen again, read out as such; only the game's length is the
        # page's own.
        native = native_run("key ENTER\nkey ALT+L\nkey ESC\ntext end.txt\n",
                            {"STATE.STV": saved_game(4321)})
        b.key("Escape")
        untimed = lambda text: re.sub(r"TIME: [0-9.]+:[0-9.]+", "TIME:", text)  # noqa: E731
        wait_until(lambda: untimed(said(b)) == untimed(said_text(native["end.txt"])),
                   "the end read out")
        self.assertIn("Please enter your name", said(b))

    def heard(self):
        return player.heard(self.browser)

    def block(self):
        return player.told_block(self.browser)

    def choose(self, item):
        player.choose_by_ear(self.browser, item, self.press)

    def test_a_whole_game_is_played_to_a_ranked_name_by_ear(self):
        b = self.browser
        points = player.game_by_ear(b, self.press)
        # The row, the column and the board, on request.
        b.key("r", ALT | browser.SHIFT)
        wait_until(lambda: self.heard()[2].startswith("Row 1: 1 "), "the block's row")
        b.key("c", ALT | browser.SHIFT)
        wait_until(lambda: self.heard()[2].startswith("Column "), "the block's column")
        b.key("b", ALT | browser.SHIFT)
        wait_until(lambda: self.heard()[2].startswith("The board, columns 1 to 16. Row 1: "),
                   "the board")
        self.assertEqual(self.heard()[2].count("Row "), 10)
        # The end, the name asked for and given, and the Hall of Fame read as a table.
        player.rank_by_ear(b, "Listener", points, self.press)
        self.assertNotRegex(self.heard()[0], "[\u2500-\u257f]")

    def test_the_block_timer_s_last_seconds_are_read_out(self):
        self.choose("Let me set the Options!")
        wait_until(lambda: self.heard()[1] == "Level 1 3/3", "the levels")
        self.press("Enter")
        wait_until(lambda: "noise? (Y/N)" in self.heard()[0], "the sound question")
        self.press("n")
        wait_until(lambda: "timer? (Y/N)" in self.heard()[0], "the timer question")
        self.press("y")
        wait_until(lambda: self.heard()[1] == "Let me set the Options!", "the menu")
        self.choose("I want to Start a New Game!")
        wait_until(self.block, "the block told")
        self.assertNotIn("Block timer", self.heard()[0])
        wait_until(lambda: re.search(r"^Block timer: 5$", self.heard()[0], re.M),
                   "the timer's last seconds", timeout=15)

    def test_the_import_question_is_a_dialog_that_takes_the_focus(self):
        b = self.browser
        b.key("Tab")
        before = b.evaluate("document.activeElement.id")
        player.import_files(b, {"STATE.STV": saved_game(4321)}, answer=None)
        wait_until(lambda: b.evaluate("document.activeElement.id") == "keep", "the focus")
        self.assertEqual(b.evaluate("document.getElementById('ask').getAttribute('role')"),
                         "alertdialog")
        self.assertIn("Replace", b.evaluate("document.getElementById('ask').textContent"))
        # ESC answers it as Keep mine, and the focus goes back.
        b.key("Escape")
        wait_until(lambda: b.evaluate("document.getElementById('ask').hidden"), "the answer")
        self.assertEqual(b.evaluate("document.activeElement.id"), before)
        self.assertIn("Nothing was changed", b.text("#status"))
        self.assertIsNone(b.evaluate("window.stavrek.status"))

    def test_tab_reaches_the_buttons_and_is_the_game_s_only_on_the_canvas(self):
        b = self.browser
        b.key("Tab")
        self.assertEqual(b.evaluate("document.activeElement.id"), "break")
        self.assertNotEqual(b.evaluate("getComputedStyle(document.activeElement).outlineStyle"),
                            "none")
        b.key("Tab")
        self.assertEqual(b.evaluate("document.activeElement.id"), "picture")
        # Clicked, the canvas takes the focus, and Tab with it.
        b.click("#screen")
        self.assertEqual(b.evaluate("document.activeElement.id"), "screen")
        b.key("Tab")
        self.assertEqual(b.evaluate("document.activeElement.id"), "screen")
        # A button reached by Tab is pressed by ENTER: Break ends the program.
        b.evaluate("document.getElementById('break').focus()")
        b.key("Enter")
        wait_until(lambda: b.evaluate("window.stavrek.status") == 255, "the end of the program")


class GamepadTest(browser.PageTestCase, RepeatChecks):
    """A game controller through the Gamepad API, stubbed in the page."""

    def setUp(self):
        super().setUp()
        b = self.browser
        b.open(self.server.url)
        b.evaluate("""(() => {
          window.__pad = { index: 0, id: 'stub', connected: true, mapping: 'standard',
            buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
            axes: [0, 0, 0, 0] };
          window.__polled = 0;
          navigator.getGamepads = () => { ++window.__polled; return [window.__pad, null, null, null]; };
        })()""")
        self.plug_in()

    def plug_in(self):
        """The stubbed pad plugged in and a button pressed on it, as the browser tells it,
        again and again as a player would until the page has found it."""
        b = self.browser
        wait_until(lambda: b.evaluate("window.dispatchEvent(new Event('gamepadconnected')), "
                                      "window.__polled") > 0, "the pad found", timeout=12)

    def tearDown(self):
        self.assertEqual(self.browser.errors, [])

    def pad(self, change):
        """Changes the stubbed pad (JavaScript on `pad`), then waits for the page to see it."""
        self.browser.evaluate("""((pad) => { %s; })(window.__pad);
          if (window.__steps) window.__steps.push(performance.now());
          new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))""" % change)

    def button(self, n, down):
        self.pad("pad.buttons[%d] = { pressed: %s, value: %d }" % (n, "true" if down else "false",
                                                                   down))

    def test_a_pad_plugged_in_long_after_the_page_loaded_is_found(self):
        # Past the page's first listening, with no pad known: unplugged, then plugged in.
        b = self.browser
        b.evaluate("window.__pad.connected = false")
        wait_until(lambda: (lambda n: (time.sleep(0.2), b.evaluate("window.__polled") == n)[1])(
            b.evaluate("window.__polled")), "the page to stop polling")
        time.sleep(1.5)
        b.evaluate("window.__pad.connected = true; window.__polled = 0")
        self.plug_in()
        self.button(13, True)
        wait_until(lambda: "Let me set the Options!" in b.text("#chosen"), "the d-pad's DOWN")

    def test_the_d_pad_moves_the_menu(self):
        b = self.browser
        native = native_run("key DOWN\npng down.png\n")
        self.button(13, True)
        self.button(13, False)
        wait_until(lambda: b.canvas() == native["down.png"], "the menu's second item")

    def test_the_buttons_and_the_stick_are_the_window_s_keys(self):
        b = self.browser
        b.evaluate(RECORD_KEYS)
        cases = [
            ("d-pad up", [(12, True), (12, False)], ["ArrowUp"]),
            ("d-pad down", [(13, True), (13, False)], ["ArrowDown"]),
            ("d-pad left", [(14, True), (14, False)], ["ArrowLeft"]),
            ("d-pad right", [(15, True), (15, False)], ["ArrowRight"]),
            ("A", [(0, True), (0, False)], ["Enter"]),
            ("Start", [(9, True), (9, False)], ["Enter"]),
            ("B", [(1, True), (1, False)], ["Escape"]),
            ("Back", [(8, True), (8, False)], ["Escape"]),
            ("X", [(2, True), (2, False)], [" "]),
            ("Y and the shoulders", [(3, True), (4, True), (3, False), (4, False)], []),
            ("A held is one ENTER", [(0, True), (0, True), (0, False)], ["Enter"]),
            ("the stick up", ["pad.axes[1] = -0.5", "pad.axes[1] = 0"], ["ArrowUp"]),
            ("the stick right, not far enough", ["pad.axes[0] = 0.48", "pad.axes[0] = 0"], []),
            # Pushed, it stays pushed until well back, so that a stick near the edge does not
            # chatter.
            ("the stick right, back a little and out again",
             ["pad.axes[0] = 0.5", "pad.axes[0] = 0.4", "pad.axes[0] = 0.5", "pad.axes[0] = 0.3",
              "pad.axes[0] = 0.5", "pad.axes[0] = 0"], ["ArrowRight", "ArrowRight"]),
            ("the stick left", ["pad.axes[0] = -0.9", "pad.axes[0] = 0"], ["ArrowLeft"]),
        ]
        for what, steps, keys in cases:
            with self.subTest(what):
                b.evaluate("window.__keys = []")
                b.evaluate("window.__steps = []")
                for step in steps:
                    if isinstance(step, str):
                        self.pad(step)
                    else:
                        self.button(*step)
                # A direction that a loaded machine left held for half a second between two
                # steps repeats, as it should: those repeats are left out here.
                moments = b.evaluate("window.__steps")
                pressed = [k for k, _, t in b.evaluate("window.__keys")
                           if not (k.startswith("Arrow") and
                                   t - max([m for m in moments if m <= t] or [t]) >= 450)]
                self.assertEqual(pressed, keys)

    def test_a_held_direction_repeats_and_only_the_last_one_pressed(self):
        b = self.browser
        b.evaluate(RECORD_KEYS)
        self.button(13, True)
        time.sleep(0.2)
        self.button(15, True)
        time.sleep(1.2)
        self.button(15, False)
        time.sleep(0.3)
        sent = b.evaluate("window.__keys")
        moments = b.evaluate("window.__steps")
        self.assertEqual(sent[0][0], "ArrowDown")
        # Held alone for as long as a loaded machine took to bring the next step, DOWN may
        # have repeated before RIGHT came: those repeats were its due. From RIGHT on, only
        # RIGHT repeats.
        first = next((i for i, (k, _, _) in enumerate(sent) if k == "ArrowRight"), len(sent))
        self.assertEqual({k for k, _, _ in sent[:first]}, {"ArrowDown"})
        after = sent[first:]
        self.assertEqual({k for k, _, _ in after}, {"ArrowRight"})
        self.assert_repeats_as_a_held_key([t for _, _, t in after], moments[2] - after[0][2])
        # Letting go of the repeating direction stops the repeat, though DOWN is still held.
        self.assertEqual(len(b.evaluate("window.__keys")), len(sent))


class OfflineTest(unittest.TestCase):
    """The page installed and played without a network, from a server of its own that the
    test stops, on a copy of the page that a test can change as a new build would."""

    @classmethod
    def setUpClass(cls):
        cls.chromium = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.chromium.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="stavrek-page-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        for name in os.listdir(PAGE):
            shutil.copy(os.path.join(PAGE, name), self.folder)
        self.server = browser.Server(self.folder)
        self.addCleanup(self.server.close)
        self.browser = self.chromium.fresh_page()
        self.addCleanup(self.browser.close)
        self.browser.open(self.server.url)
        # Kept once the worker controls the page.
        wait_until(lambda: self.browser.evaluate("navigator.serviceWorker.controller !== null"),
                   "the service worker")

    def test_the_manifest_names_the_icons(self):
        b = self.browser
        manifest = b.evaluate("fetch(document.querySelector('link[rel=manifest]').href)"
                              ".then((r) => r.json())")
        self.assertEqual(manifest["start_url"], "./")
        self.assertEqual(manifest["display"], "standalone")
        sizes = {icon["sizes"] for icon in manifest["icons"]}
        self.assertIn("256x256", sizes)
        # The browser's own word: nothing keeps the page from being installed but the test's
        # browser context, which is a private one.
        errors = b.send("Page.getInstallabilityErrors")["installabilityErrors"]
        self.assertEqual([e["errorId"] for e in errors if e["errorId"] != "in-incognito"], [])
        for icon in manifest["icons"]:
            with open(os.path.join(self.folder, icon["src"]), "rb") as f:
                head = f.read(24)
            side = int(icon["sizes"].split("x")[0])
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(head[12:16], b"IHDR")
            self.assertEqual([int.from_bytes(head[n:n + 4], "big") for n in (16, 20)], [side, side])

    def fetched(self, since=0):
        """The files the server sent whole since its SINCE-th answer, by name, with how
        often it sent each."""
        names = {}
        for path, status in self.server.served[since:]:
            if status == 200:
                name = path.split("?")[0].lstrip("/") or "index.html"
                names[name] = names.get(name, 0) + 1
        return names

    def test_a_first_visit_fetches_each_file_once(self):
        listed = re.findall(r'\["([^"]*)", ?"[0-9a-f]{16}"\]', self.worker_text())
        self.assertIn("", listed)
        wait_until(lambda: set(self.fetched()) >= {n or "index.html" for n in listed} | {"sw.js"},
                   "the worker to keep every file")
        self.assertEqual({n: c for n, c in self.fetched().items() if c > 1}, {})

    def worker_text(self):
        with open(os.path.join(self.folder, "sw.js"), encoding="utf-8") as f:
            return f.read()

    def test_after_one_visit_the_page_plays_with_no_network(self):
        b = self.browser
        native = native_run("png menu.png\nkey DOWN\npng down.png\n")
        self.server.close()
        b.send("Network.enable")
        b.send("Network.emulateNetworkConditions", offline=True, latency=0,
               downloadThroughput=-1, uploadThroughput=-1)
        b.reload()
        self.assertEqual(b.canvas(), native["menu.png"])
        b.key("ArrowDown")
        wait_until(lambda: b.canvas() == native["down.png"], "the menu's second item")
        self.assertEqual(b.errors, [])

    def test_an_update_replaces_every_file_together(self):
        b = self.browser
        old = b.evaluate("caches.keys()")
        self.assertEqual(len(old), 1)
        # A new build: another page, so another list of files and another cache.
        path = os.path.join(self.folder, "index.html")
        with open(path, encoding="utf-8") as f:
            page = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(page.replace("<title>Stavrek</title>", "<title>Stavrek again</title>"))
        with open(path, "rb") as f:
            page_hash = hashlib.sha256(f.read()).hexdigest()[:16]
        text = re.sub(r'\["", ?"[0-9a-f]{16}"\]', '["", "%s"]' % page_hash, self.worker_text())
        with open(os.path.join(self.folder, "sw.js"), "w", encoding="utf-8") as f:
            f.write(text.replace(old[0], "stavrek-0123456789abcdef"))
        since = len(self.server.served)
        b.reload()
        wait_until(lambda: b.evaluate("caches.keys()") == ["stavrek-0123456789abcdef"],
                   "the new build's cache alone")
        wait_until(lambda: "new version" in b.text("#note"), "the word on the new version")
        # What did not change is kept from the browser's cache, not fetched again.
        self.assertEqual(self.fetched(since), {"sw.js": 1, "index.html": 1})
        b.reload()
        self.assertEqual(b.evaluate("document.title"), "Stavrek again")
        self.assertEqual(b.errors, [])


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
        icons = ["icon-%d.png" % size for size in (32, 48, 64, 128, 256)]
        self.assertEqual(sorted(os.listdir(PAGE)), sorted(["index.html", script.group(1).decode(),
                                                           module.group(1).decode(), "sw.js",
                                                           "manifest.webmanifest"] + icons))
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
    browser.require_a_browser(PAGE, NATIVE)
    browser.PageTestCase.folder = PAGE
    unittest.main(argv=sys.argv[:1], verbosity=2)
