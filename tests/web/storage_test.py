# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The page's files in headless Chromium: two tabs sharing the one folder of the site, and
storage that fails (a start whose read fails, a full storage, a store that hangs, the
database deleted under a running page). Nothing that a tab ranked or saved may be lost,
and whatever went wrong is told in the page.

    storage_test.py PAGE_FOLDER
"""

import json
import os
import sys
import time
import unittest

# The modules beside it leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import ALT  # noqa: E402
from node_console_test import saved_game  # noqa: E402
from player import (entered, entries, put_file, rank, saved_again, start_and_save,  # noqa: E402
                    table_of, to_name_entry, wait_until)

PAGE = None

# Before the page's scripts: storage that fails on the test's word. window.__failOpens
# opens of the database fail, as a browser's storage failing at the start does; while
# window.__full, every write is refused as the browser refuses one over the quota; while
# window.__hang, no transaction ever ends.
Faults = """
(() => {
  window.__failOpens = window.__failOpens || 0;
  const open = IDBFactory.prototype.open;
  IDBFactory.prototype.open = function (...args) {
    if (window.__failOpens > 0) {
      window.__failOpens -= 1;
      const request = { result: undefined, error: null };
      setTimeout(() => {
        request.error = new DOMException('injected', 'UnknownError');
        if (request.onerror) request.onerror({ target: request, preventDefault() {} });
      }, 0);
      return request;
    }
    return open.apply(this, args);
  };
  for (const method of ['put', 'add']) {
    const write = IDBObjectStore.prototype[method];
    IDBObjectStore.prototype[method] = function (...args) {
      if (window.__full) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return write.apply(this, args);
    };
  }
  const transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (...args) {
    const t = transaction.apply(this, args);
    if (window.__hang) {
      for (const event of ['oncomplete', 'onabort', 'onerror']) {
        Object.defineProperty(t, event, { set() {}, get() { return null; } });
      }
    }
    return t;
  };
})();
"""


class StorageTest(browser.PageTestCase):
    def setUp(self):
        # A storage of its own: a browser context, whose tabs share it.
        super().setUp()
        self.pages = [self.browser]

    def tearDown(self):
        # Whatever a test did, no page said anything wrong in its console.
        for page in self.pages:
            self.assertEqual(page.errors, [])

    def tab(self):
        page = self.browser.new_tab()
        page.open(self.server.url)
        self.pages.append(page)
        return page

    def status(self, page):
        return page.text("#status")

    def stored_folder(self, page=None):
        return (page or self.browser).database()

    # ---- Two tabs -----------------------------------------------------------------

    def test_two_tabs_ranking_and_saving_in_turn_keep_every_result_and_the_saved_game(self):
        a = self.browser
        a.open(self.server.url)
        b = self.tab()
        # A saved game comes in through A; B, open since before, never saw it.
        put_file(a, "STATE.STV", saved_game(4321))
        before = start_and_save(a)
        saved = saved_again(a, before)
        a.key("Escape")
        a.type("Alpha")
        a.key("Enter")
        wait_until(lambda: b"Alpha" in table_of(a), "Alpha's result")
        a.evaluate("window.stavrek.kept()")
        # B loads what A saved, and enters its result into the table as stored.
        rank(b, "Bravo")
        b.evaluate("window.stavrek.kept()")
        self.assertEqual(entries(table_of(b))[:2], [(4321, "Alpha"), (4321, "Bravo")])
        for page in (a, b):
            page.reload()
            self.assertEqual(entries(table_of(page))[:3],
                             [(4321, "Alpha"), (4321, "Bravo"), (0, "The Unknown Champion")])
            self.assertEqual(page.files().get("STATE.STV"), saved)
        # The other way round: A, whose table in memory lacks nothing, ranks once more.
        rank(a, "Charlie")
        a.evaluate("window.stavrek.kept()")
        self.assertEqual([n for _, n in entries(self.stored_folder()["STAVREK.HSC"])[:3]],
                         ["Alpha", "Bravo", "Charlie"])

    def test_two_tabs_ranking_and_saving_at_the_same_moment_lose_nothing(self):
        a = self.browser
        a.open(self.server.url)
        put_file(a, "STATE.STV", saved_game(5000))
        b = self.tab()
        for round_, (x, y) in enumerate([("Xenia", "Yusuf"), ("Zora", "Wim")]):
            with self.subTest(round=round_):
                before = entries(self.stored_folder()["STAVREK.HSC"])
                to_name_entry(a, x)
                to_name_entry(b, y)
                time.sleep(0.3)
                # Both names entered at once: both tabs write the table at the same moment.
                a.key("Enter")
                b.key("Enter")
                for page, name in ((a, x), (b, y)):
                    wait_until(lambda: name.encode() in table_of(page), name + "'s result")
                for page in (a, b):
                    page.evaluate("window.stavrek.kept()")
                expected = entered(entered(before, 5000, x), 5000, y)
                stored = entries(self.stored_folder()["STAVREK.HSC"])
                # The two of the same score stand in the order they were written.
                self.assertEqual(sorted(stored), sorted(expected))
        # Both tabs save at once: the stored game is one of the two saves, whole, and no
        # temporary file is left.
        start_and_save(a)
        start_and_save(b)
        saves = []
        for page in (a, b):
            saves.append(saved_again(page, saved_game(5000)))
            page.evaluate("window.stavrek.kept()")
        stored = self.stored_folder()
        self.assertIn(stored["STATE.STV"], saves)
        self.assertEqual(sorted(stored), ["STATE.STV", "STAVREK.HSC"])
        # Both tabs still play: each ends its game and ranks once more.
        for page, name in ((a, "Uma"), (b, "Vic")):
            page.key("Escape")
            page.type(name)
            page.key("Enter")
            wait_until(lambda: name.encode() in table_of(page), name + "'s result")
            page.evaluate("window.stavrek.kept()")
        names = [n for _, n in entries(self.stored_folder()["STAVREK.HSC"])]
        self.assertEqual(sorted(names[:6]), sorted(["Xenia", "Yusuf", "Zora", "Wim", "Uma", "Vic"]))

    # ---- Failing storage ----------------------------------------------------------

    def prepared(self):
        """The page with a ranked name and a saved game stored, and the faults ready."""
        b = self.browser
        b.send("Page.addScriptToEvaluateOnNewDocument", source=Faults)
        b.open(self.server.url)
        put_file(b, "STATE.STV", saved_game(4321))
        rank(b, "Kestrel")
        b.evaluate("window.stavrek.kept()")
        return b, table_of(b), b.files()["STATE.STV"]

    def test_a_failed_read_at_the_start_is_told_and_costs_no_file(self):
        b, table, saved = self.prepared()
        b.send("Page.addScriptToEvaluateOnNewDocument", source="window.__failOpens = 2;")
        b.events.clear()
        b.send("Page.reload")
        b.wait_event("Page.loadEventFired")
        wait_until(lambda: "could not read" in self.status(b), "the page to tell of the failed read")
        # The program waits for its files: it starts once they are read.
        b.evaluate("window.stavrek.ready")
        self.assertEqual(table_of(b), table)
        self.assertEqual(b.files()["STATE.STV"], saved)
        self.assertEqual(self.stored_folder(), {"STAVREK.HSC": table, "STATE.STV": saved})
        self.assertIn("are read", self.status(b))

    def test_a_full_storage_is_told_the_game_goes_on_and_nothing_is_lost(self):
        b, table, saved = self.prepared()
        b.evaluate("window.__full = true")
        # A ranked name with the storage full: the page says what was not kept, and the
        # program is back at the menu, its keys alive.
        rank(b, "Merlin")
        wait_until(lambda: "STAVREK.HSC" in self.status(b) and "full" in self.status(b),
                   "the page to tell what was not kept")
        with self.assertRaisesRegex(RuntimeError, "Not kept.*STAVREK.HSC"):
            b.evaluate("window.stavrek.kept()")
        # And a save (ALT+S) in a game: the game goes on.
        start_and_save(b)
        wait_until(lambda: "STATE.STV" in self.status(b), "the page to tell of the save")
        menu_or_game = b.canvas()
        b.key("ArrowRight")
        wait_until(lambda: b.canvas() != menu_or_game, "the game to answer a key")
        self.assertEqual(self.stored_folder(), {"STAVREK.HSC": table, "STATE.STV": saved})
        # Leaving the page now would lose the files: the browser asks first.
        b.evaluate("window.__samePage = true")
        b.events.clear()
        b.send("Page.reload")
        asked = b.wait_event("Page.javascriptDialogOpening", timeout=10)
        self.assertEqual(asked["params"]["type"], "beforeunload")
        b.send("Page.handleJavaScriptDialog", accept=False)
        self.assertTrue(b.evaluate("window.__samePage"))
        # Room again: the page stores what waited.
        b.evaluate("window.__full = false")
        self.assertTrue(b.evaluate("window.stavrek.kept()"))
        wait_until(lambda: "kept again" in self.status(b), "the page to tell the files are kept")
        mine = b.files()
        self.assertEqual(self.stored_folder(), {n: mine[n] for n in ("STAVREK.HSC", "STATE.STV")})
        self.assertIn(b"Merlin", mine["STAVREK.HSC"])
        self.assertNotEqual(mine["STATE.STV"], saved)
        b.reload()
        self.assertEqual(b.files(), {n: mine[n] for n in ("STAVREK.HSC", "STATE.STV")})

    def test_a_store_that_hangs_lets_the_game_go_on_and_is_told(self):
        b, table, saved = self.prepared()
        b.evaluate("window.__hang = true")
        rank(b, "Merlin")
        with self.assertRaisesRegex(RuntimeError, "Not kept.*too long"):
            b.evaluate("window.stavrek.kept()")
        self.assertIn("Not kept", self.status(b))
        menu = b.canvas()
        b.key("ArrowDown")
        wait_until(lambda: b.canvas() != menu, "the menu to answer a key")
        b.evaluate("window.__hang = false")
        self.assertTrue(b.evaluate("window.stavrek.kept()"))
        b.reload()
        self.assertIn(b"Merlin", table_of(b))

    def test_a_database_deleted_under_the_page_is_stored_again(self):
        b, table, saved = self.prepared()
        origin = self.server.url.rstrip("/")
        for how in ("the browser clearing the site's data", "another page deleting it"):
            with self.subTest(how):
                if how.startswith("the browser"):
                    b.send("Storage.clearDataForOrigin", origin=origin, storageTypes="indexeddb")
                else:
                    other = self.tab()
                    other.evaluate("""new Promise((resolve, reject) => {
                        const request = indexedDB.deleteDatabase('/stavrek');
                        request.onsuccess = resolve; request.onerror = reject; })""")
                wait_until(lambda: "kept again" in self.status(b), "the page to store its files again")
                mine = b.files()
                self.assertEqual(self.stored_folder(),
                                 {n: mine[n] for n in ("STAVREK.HSC", "STATE.STV")})
        # Later results are kept as ever.
        rank(b, "Later")
        b.evaluate("window.stavrek.kept()")
        b.reload()
        self.assertEqual([n for _, n in entries(table_of(b))[:2]], ["Kestrel", "Later"])
        self.assertEqual(b.files()["STATE.STV"], saved)


    # ---- Rewrites cut off ---------------------------------------------------------

    def put_records(self, page, records):
        """Writes files straight into the page's database, as the page's earlier builds
        stored them (Emscripten's IDBFS: the path, its contents, mode and time)."""
        page.evaluate("""new Promise((resolve, reject) => {
            const request = indexedDB.open('/stavrek', 21);
            request.onerror = () => reject(request.error);
            request.onsuccess = () => {
              const db = request.result;
              const t = db.transaction('FILE_DATA', 'readwrite');
              for (const [name, bytes, age] of %s)
                t.objectStore('FILE_DATA').put({ contents: new Uint8Array(bytes), mode: 33206,
                    timestamp: new Date(Date.now() - age * 1000) }, '/stavrek/' + name);
              t.oncomplete = () => { db.close(); resolve(); };
              t.onabort = () => reject(t.error);
            };
          })""" % json.dumps([[n, list(d), age] for n, d, age in records]))

    def test_a_rewrite_cut_off_is_finished_at_the_next_start(self):
        b = self.browser
        b.open(self.server.url)
        put_file(b, "STATE.STV", saved_game(4321))
        rank(b, "Kestrel")
        b.evaluate("window.stavrek.kept()")
        table = table_of(b)
        newer = bytearray(table)
        newer[5:12] = b"Phoenix"
        cases = [
            # what, the files as an earlier build left them, what the start must make of them
            ("a new table whole in STAVREK.TMP", [("STAVREK.TMP", bytes(newer), 0)],
             {"STAVREK.HSC": bytes(newer)}),
            ("a new saved game whole in STATE.$$$", [("STATE.$$$", saved_game(99), 0)],
             {"STATE.STV": saved_game(99)}),
            ("both, and the files they were to replace older", [
                ("STAVREK.HSC", table, 60), ("STAVREK.TMP", bytes(newer), 30),
                ("STATE.STV", saved_game(1), 60), ("STATE.$$$", saved_game(2), 30)],
             {"STAVREK.HSC": bytes(newer), "STATE.STV": saved_game(2)}),
            # Not finished, and then removed by the game's start as any leftover passing
            # file of the table or the saved game is.
            ("a leftover older than the file it was to replace", [
                ("STAVREK.HSC", table, 0), ("STAVREK.TMP", bytes(newer), 60)],
             {"STAVREK.HSC": table}),
            ("a leftover that is no whole file", [("STATE.STV", saved_game(5), 60),
                                                  ("STATE.$$$", saved_game(6)[:100], 0)],
             {"STATE.STV": saved_game(5)}),
        ]
        for what, records, expected in cases:
            with self.subTest(what):
                before = self.stored_folder()
                self.put_records(b, records)
                b.reload()
                stored = self.stored_folder()
                kept = {n: v for n, v in before.items() if n not in ("STAVREK.TMP", "STATE.$$$")}
                kept.update({n: d for n, d, _ in records if n not in ("STAVREK.TMP", "STATE.$$$")})
                kept.update(expected)
                self.assertEqual(stored, kept)
                self.assertEqual(b.files(), stored)
                # The game plays on with them: its next write clears any leftover.
                b.key("Enter")
                b.key("l", ALT)
                b.key("s", ALT)
                wait_until(lambda: "STATE.$$$" not in b.files() and b.files().get("STATE.STV") !=
                           stored.get("STATE.STV"), "the save")
                b.key("Escape")
                b.type("x")
                b.key("Enter")
                wait_until(lambda: "STAVREK.TMP" not in b.files(), "the table's write")
                b.evaluate("window.stavrek.kept()")
                self.assertLessEqual(set(self.stored_folder()), {"STAVREK.HSC", "STATE.STV"})


if __name__ == "__main__":
    PAGE = sys.argv[1]
    browser.require_a_browser(PAGE)
    browser.PageTestCase.folder = PAGE
    unittest.main(argv=sys.argv[:1], verbosity=2)
