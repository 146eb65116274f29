# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The page on the virtual clock of the window and the scripted console, in headless
Chromium: time stands still in a hidden tab, a session is recorded as the window records
one, the native scripted console replays that recording to the same files, and the page
replays one from a file or a link at its recorded pace.

    recording_test.py NATIVE_PROGRAM PAGE_FOLDER
"""

import os
import re
import shutil
import struct
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import ALT  # noqa: E402
from node_console_test import saved_game  # noqa: E402
import page_test  # noqa: E402
import player  # noqa: E402
from page_test import said  # noqa: E402

wait_until = player.wait_until

# From the menu: the Options with the sound off and the block timer on, then a new game.
TIMED_GAME = ["ArrowDown", "Enter", "Enter", "n", "y", "ArrowUp", "Enter"]
# From the menu: a game with three blocks put down where neither they nor the way there are
# in the way of the next, whichever way round the blocks are dealt (see page_test.py), and
# the game saved.
SAVED_GAME = ["Enter"] + ["ArrowDown"] * 7 + ["Enter"] + ["ArrowRight"] * 13 + ["Enter"] + \
    ["ArrowRight"] * 6 + ["ArrowDown"] * 7 + ["Enter"]


class RecordingTest(browser.OpenPageTestCase):

    def play(self, keys):
        for key in keys:
            if isinstance(key, tuple):
                self.press(*key)
            else:
                self.press(key)

    def hide(self, hidden):
        """The tab hidden or shown, as the browser tells the page of a tab in the
        background: visibilityState and a visibilitychange event."""
        self.browser.evaluate(
            """(() => {
              if (%s) {
                Object.defineProperty(document, 'visibilityState',
                                      { configurable: true, get: () => 'hidden' });
              } else {
                delete document.visibilityState;
              }
              document.dispatchEvent(new Event('visibilitychange'));
            })()""" % ("true" if hidden else "false"))

    def open_anew(self, page, url):
        """Loads URL as a new document, even where only its fragment differs from the
        page's address (which would otherwise be no load at all)."""
        page.events.clear()
        page.send("Page.navigate", url="about:blank")
        page.wait_event("Page.loadEventFired")
        page.open(url)

    def recording(self):
        return self.browser.evaluate("window.stavrek.recording()")

    def packed(self, page, script):
        """SCRIPT as a link's fragment holds a recording."""
        return page.evaluate(
            "(() => { const s = new Blob([%r]).stream().pipeThrough("
            "new CompressionStream('deflate-raw')); return new Response(s).arrayBuffer(); })()"
            ".then((b) => btoa(String.fromCharCode(...new Uint8Array(b)))"
            ".replace(/\\+/g, '-').replace(/\\//g, '_').replace(/=+$/, ''))" % script)

    def ended(self, page=None):
        page = page or self.browser
        wait_until(lambda: page.evaluate("window.stavrek.status") is not None,
                   "the end of the program", timeout=30)
        return page.evaluate("window.stavrek.status")

    def game_length(self, text):
        """The seconds of the TIME the end of a game shows."""
        found = re.search(r"TIME: (\d\d):(\d\d)", text)
        self.assertIsNotNone(found, text)
        return int(found.group(1)) * 60 + int(found.group(2))

    # ---- Time -----------------------------------------------------------------------

    def test_a_timed_game_in_a_hidden_tab_is_still_in_play_when_shown(self):
        b = self.browser
        self.play(TIMED_GAME)
        wait_until(lambda: said(b).startswith("Score 0, time 00:00"), "the timed game")
        # Longer than the block timer's ten seconds.
        self.hide(True)
        time.sleep(12)
        self.hide(False)
        time.sleep(1.5)
        self.assertTrue(said(b).startswith("Score 0, time "), said(b))
        # The game's length counts only the time it was shown.
        self.press("Escape")
        wait_until(lambda: "TIME:" in said(b), "the end of the game")
        self.assertLess(self.game_length(said(b)), 6, said(b))

    def test_a_key_that_waits_for_a_busy_page_keeps_the_moment_it_came(self):
        b = self.browser
        # Every key's coming, and the page's own beat, which shows where it stalled.
        b.evaluate("window.__came = []; window.addEventListener('keydown', (e) => "
                   "window.__came.push([e.timeStamp, performance.now()]), true); "
                   "window.__beat = []; setInterval(() => window.__beat.push(performance.now()), 10)")
        self.press("Enter")
        # A stall of the page besides the one made here, which a busy machine gives now and
        # then, is forgiven as any stall is (the time between the keys shortened by it): a
        # run that had one is told from a fault by the beat, and the keys are tried again.
        for attempt in range(4):
            time.sleep(0.5)
            b.key("ArrowLeft")
            time.sleep(0.5)
            # The page held up for 80 ms, the next key coming 20 ms into it: within what
            # a stall leaves to make up (the rest of a longer one is forgiven, and a key in
            # that part reaches the program at the end of what was made up).
            b.post("Runtime.evaluate", expression="(() => { const t = performance.now(); "
                   "while (performance.now() < t + 80); window.__held = [t, performance.now()]; })()")
            time.sleep(0.02)
            b.key("ArrowLeft")
            wait_until(lambda: self.recording().count("code 0 75") == 2 * (attempt + 1),
                       "the second key taken")
            (came, _), (came_next, handled_next) = b.evaluate("window.__came")[-2:]
            if handled_next - came_next < 40:
                why = "the key came late in the hold, or after it"
                continue
            held = b.evaluate("window.__held")
            beat = [t for t in b.evaluate("window.__beat") if came - 50 <= t <= handled_next + 50]
            others = [later - earlier for earlier, later in zip(beat, beat[1:])
                      if later < held[0] or earlier > held[1]]
            if max(others, default=0) < 60:
                break
            why = "the page stalled of itself for %d ms" % max(others)
        else:
            self.fail("no attempt of four was undisturbed; the last: " + why)
        waited = [int(ms) for ms in re.findall(r"wait (\d+)ms\ncode 0 75", self.recording())]
        # The program's time between the keys is the time between their coming.
        self.assertLess(abs(waited[-1] - (came_next - came)), 20, (waited, came, came_next))

    # ---- Recordings -----------------------------------------------------------------

    def test_the_native_console_replays_a_recording_to_the_page_s_files(self):
        b = self.browser
        player.import_files(b, {"STATE.STV": saved_game(4321)})
        self.play(SAVED_GAME[:1] + [("l", ALT)] + SAVED_GAME[1:] + [("s", ALT)])
        wait_until(lambda: b.files().get("STATE.STV") != saved_game(4321), "the game saved")
        self.play(["Escape"])
        b.type("Kestrel")
        self.press("Enter")
        wait_until(lambda: b"Kestrel" in player.table_of(b), "the table with the new name")
        recording = self.recording()
        self.assertTrue(recording.startswith("clock "), recording)
        self.assertIn("\ncode ", recording)
        page = b.files()
        native = page_test.native_run(recording, {"STATE.STV": saved_game(4321)})
        for name in ("STAVREK.HSC", "STATE.STV"):
            with self.subTest(name):
                self.assertEqual(native[name], page[name])

    def native_from_empty(self, page, what):
        """The native console replays PAGE's recording from an empty folder to the files
        the page's session ended with."""
        native = page_test.native_run(page.evaluate("window.stavrek.recording()"))
        files = page.files()
        for name in ("STAVREK.HSC", "STATE.STV"):
            with self.subTest(what, file=name):
                self.assertEqual(native.get(name), files.get(name))

    def test_recordings_beside_files_replay_from_an_empty_folder(self):
        b = self.browser
        player.import_files(b, {"STATE.STV": saved_game(4321)})
        # Beside another tab's result: the session reads it into its table as it ranks, and
        # its recording carries the table it read.
        other = b.new_tab()
        other.open(self.server.url)
        player.rank(other, "Alpha")
        other.evaluate("window.stavrek.kept()")
        player.rank(b, "Bravo")
        self.assertEqual(player.entries(player.table_of(b))[:2], [(4321, "Alpha"), (4321, "Bravo")])
        self.assertIn("\noutside STAVREK.HSC ", self.recording())
        self.native_from_empty(b, "beside another tab's result")
        # After a restart of the ended program: the new run's recording starts beside the
        # files the last one kept.
        self.press("Escape")
        self.assertEqual(self.ended(), 0)
        earlier = self.recording()
        time.sleep(0.6)
        b.events.clear()
        b.key("x")
        b.wait_event("Page.loadEventFired")
        b.evaluate("window.stavrek.ready")
        player.rank(b, "Charlie")
        self.assertIn("\nfile STATE.STV ", self.recording())
        self.native_from_empty(b, "after a restart")
        # The earlier run's recording is still the visit's; a page served with no shared
        # Hall of Fame has no Send button, ranked games or not.
        self.assertEqual(b.evaluate("window.stavrek.recordings()"), [earlier, self.recording()])
        self.assertTrue(b.evaluate("document.getElementById('send').hidden"))
        # Beside a full table: the same game gets no place, and its name's keys walk the menu.
        full = b"".join(struct.pack("<iB20sBH", 90000 - 1000 * i, 8, b"Player %d" % i, 1, 61 * i)
                        for i in range(10))
        player.import_files(b, {"STAVREK.HSC": full})
        player.to_name_entry(b, "Delta")
        self.press("Enter")
        time.sleep(1)
        self.assertEqual(player.table_of(b), full)
        self.native_from_empty(b, "beside a full table")

    def test_download_gives_the_recording_and_replay_plays_it_to_the_same_files(self):
        b = self.browser
        self.play(SAVED_GAME + [("s", ALT), "Escape"])
        wait_until(lambda: "TIME:" in said(b), "the end of the game")
        folder = tempfile.mkdtemp(prefix="stavrek-downloads-")
        self.addCleanup(shutil.rmtree, folder, True)
        b.downloads_to(folder)
        b.click("#download")
        path = os.path.join(folder, "stavrek-001.txt")
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0,
                   "the download of stavrek-001.txt")
        with open(path) as f:
            downloaded = f.read()
        self.assertEqual(downloaded, self.recording())
        self.assertIn("Recording saved: stavrek-001.txt", b.text("#status"))
        # The screen's words: its picture may stand at another moment of the cursor's blink.
        files, screen = b.files(), said(b)
        self.assertIn("STATE.STV", files)
        # Replay: the page starts again on the recording, on a folder of its own, and ends
        # as the session stood.
        b.send("Page.setInterceptFileChooserDialog", enabled=True)
        b.send("DOM.enable")
        b.events.clear()
        b.click("#replay")
        opened = b.wait_event("Page.fileChooserOpened", timeout=10)
        b.send("DOM.setFileInputFiles", files=[path],
               backendNodeId=opened["params"]["backendNodeId"])
        b.wait_event("Page.loadEventFired")
        b.evaluate("window.stavrek.ready")
        self.assertIn("#replay=", b.evaluate("location.hash"))
        self.assertEqual(self.ended(), 255)
        self.assertEqual(b.text("#note"), "the replay is over")
        self.assertEqual(b.files(), files)
        self.assertEqual(said(b), screen)
        # The replay kept nothing of its own: the player's stored files are the session's.
        stored, _ = b.stored()
        self.assertEqual(stored.get("STATE.STV"), files["STATE.STV"])

    def test_a_link_replays_the_session_and_escape_twice_stops_a_replay(self):
        b = self.browser
        self.play(SAVED_GAME + [("s", ALT), "Escape"])
        wait_until(lambda: "TIME:" in said(b), "the end of the game")
        link = b.evaluate("window.stavrek.link()")
        self.assertTrue(link.startswith(self.server.url + "#replay="), link)
        files, screen = b.files(), said(b)
        other = self.chromium.fresh_page()
        self.addCleanup(other.close)
        other.open(link)
        self.assertEqual(self.ended(other), 255)
        self.assertEqual(other.files(), files)
        self.assertEqual(said(other), screen)
        # A replay plays at the pace it was recorded; the player's keys are not its own.
        script = "clock 12:00:00.00\nwait 30s\ncode 27\n"
        long_link = self.packed(other, script)
        self.open_anew(other, self.server.url + "#replay=" + long_link)
        other.key("Escape")
        time.sleep(0.3)
        self.assertIsNone(other.evaluate("window.stavrek.status"))
        self.assertEqual(other.text("#note"), "replaying; ESC again stops")
        other.key("Escape")
        self.assertEqual(self.ended(other), 255)
        self.assertEqual(other.text("#note"), "the replay was stopped")
        replayed = other.evaluate("window.stavrek.recording()")
        self.assertIn("# the replay was stopped\nbreak\n", replayed)
        # A replay that the program's own end cuts short says so too.
        quitting = self.packed(other, "clock 12:00:00.00\nwait 1s\ncode 27\nwait 30s\ncode 13\n")
        self.open_anew(other, self.server.url + "#replay=" + quitting)
        self.assertEqual(self.ended(other), 0)
        self.assertEqual(other.text("#note"), "the replay is over: the program ended")
        self.assertEqual(other.errors, [])

    def test_a_link_that_holds_no_recording_starts_the_game_as_usual(self):
        b = self.browser
        for what, fragment in [("not base64url", "#replay=@@@"),
                               ("not compressed", "#replay=aGVsbG8")]:
            with self.subTest(what):
                self.open_anew(b, self.server.url + fragment)
                self.assertIn("cannot be replayed", b.text("#status"))
                self.assertEqual(b.evaluate("location.hash"), "")
                self.assertIsNone(b.evaluate("window.stavrek.status"))
                menu = page_test.native_run("png menu.png\n")["menu.png"]
                self.assertEqual(b.canvas(), menu)


if __name__ == "__main__":
    page_test.NATIVE, page_test.PAGE = sys.argv[1], sys.argv[2]
    browser.require_a_browser(sys.argv[2], sys.argv[1])
    browser.PageTestCase.folder = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
