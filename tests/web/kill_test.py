# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The page's files survive the browser killed at any moment.

A profile, its storage kept from one browser to the next: a browser opens the page, ranks
a game or saves one, and is killed (SIGKILL to every process of it, as a crash or a power
cut ends it) either right after window.stavrek.kept() settles or at a moment drawn from a
fixed seed, from before the game writes its file to after it is stored. The next browser
must find whatever was reported kept, never a damaged table or an older one than it had,
and no temporary file that the start did not finish. Two such runs of kills go on at once,
each on a profile of its own.

    kill_test.py PAGE_FOLDER
"""

import os
import random
import shutil
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

# The modules beside it leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from node_console_test import saved_game  # noqa: E402
from player import entered, entries, put_file, rank, start_and_save, wait_until  # noqa: E402

PAGE = None
KILLS = 20  # in each run
SEEDS = (21, 22)
# The moment of a kill that does not wait for kept(): this long after the last key, in
# seconds, from before the game writes to after its file is stored.
KILL_AFTER = (0.25, 0.65)


class KillTest(unittest.TestCase):
    def setUp(self):
        self.server = browser.Server(PAGE)
        self.profiles = [tempfile.mkdtemp(prefix="stavrek-profile-") for _ in SEEDS]

    def tearDown(self):
        self.server.close()
        for profile in self.profiles:
            shutil.rmtree(profile, ignore_errors=True)

    def test_a_browser_killed_after_a_ranked_game_or_a_save_keeps_what_was_reported_kept(self):
        with ThreadPoolExecutor(len(SEEDS)) as pool:
            runs = [pool.submit(self.kills, seed, profile)
                    for seed, profile in zip(SEEDS, self.profiles)]
            counts = [run.result() for run in runs]
        total = {k: sum(c[k] for c in counts) for k in counts[0]}
        print("\n%d kills: %d right after kept() settled, %d at a drawn moment (after which the "
              "next start found the new file %d times)" %
              (KILLS * len(SEEDS), total["kept"], total["drawn"], total["found new"]), file=sys.stderr)
        self.assertEqual(total["kept"] + total["drawn"], KILLS * len(SEEDS))

    def kills(self, seed, profile):
        draw = random.Random(seed)
        # What the next start must find: each file's test, and the new file of the last kill.
        accept = None
        counts = {"kept": 0, "drawn": 0, "found new": 0}
        for kill in range(KILLS + 1):
            b = browser.Browser(profile=profile)
            try:
                b.open(self.server.url)
                folder = b.database()
                what = "seed %d, after kill %d: %r" % (seed, kill, folder)
                # The start finished every rewrite that was cut off: only the game's files.
                self.assertLessEqual(set(folder), {"STAVREK.HSC", "STATE.STV"}, what)
                self.assertEqual(len(folder["STAVREK.HSC"]), 280, what)
                self.assertEqual(b.files(), folder, what)
                table = entries(folder["STAVREK.HSC"])
                if accept:
                    tests, new = accept
                    self.assertTrue(tests["STAVREK.HSC"](table), what)
                    self.assertTrue(tests["STATE.STV"](folder.get("STATE.STV")), what)
                    counts["found new"] += new(table, folder.get("STATE.STV"))
                if kill == KILLS:
                    break

                ranked = kill % 2 == 0
                if ranked:
                    # A saved game that beats every result so far, so that the game places.
                    score = 1000 + kill
                    loaded = saved_game(score)
                    put_file(b, "STATE.STV", loaded)
                else:
                    loaded = folder["STATE.STV"]
                at_kept = draw.random() < 0.5
                if ranked:
                    name = "Kill %d" % kill
                    rank(b, name, wait=False)
                    renamed = lambda: name.encode() in b.files().get("STAVREK.HSC", b"")  # noqa: E731
                else:
                    start_and_save(b)
                    renamed = lambda: (b.files().get("STATE.STV") != loaded and  # noqa: E731
                                       "STATE.$$$" not in b.files())
                keys_done = time.time()
                if at_kept:
                    wait_until(renamed, "the rename", timeout=20)
                    self.assertTrue(b.evaluate("window.stavrek.kept()"))
                    counts["kept"] += 1
                else:
                    time.sleep(max(0, keys_done + draw.uniform(*KILL_AFTER) - time.time()))
                    counts["drawn"] += 1
                saved = b.files().get("STATE.STV")
            finally:
                b.kill()
            if ranked:
                after = entered(table, score, name)
                accept = ({"STAVREK.HSC": (lambda t, after=after, before=table, at_kept=at_kept:
                                           t == after or (not at_kept and t == before)),
                           "STATE.STV": lambda g, loaded=loaded: g == loaded},
                          lambda t, g, after=after, at_kept=at_kept: not at_kept and t == after)
            else:
                accept = ({"STAVREK.HSC": lambda t, before=table: t == before,
                           "STATE.STV": (lambda g, saved=saved, loaded=loaded, at_kept=at_kept:
                                         g == saved if at_kept
                                         else g == loaded or whole_save_of(loaded, g))},
                          lambda t, g, loaded=loaded, at_kept=at_kept: not at_kept and g != loaded)
        return counts


def whole_save_of(game, saved):
    """Whether SAVED is a save of the loaded GAME: the same board, score, level and timer."""
    return (saved is not None and len(saved) == 226 and saved[:221] == game[:221] and
            saved[225] == game[225])


if __name__ == "__main__":
    PAGE = sys.argv[1]
    browser.require_a_browser(PAGE)
    unittest.main(argv=sys.argv[:1], verbosity=2)
