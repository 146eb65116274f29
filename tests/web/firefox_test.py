# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The page in headless Firefox ESR, beside Chromium: it loads, plays a game to a ranked
name, keeps its files across a reload, and works offline after one visit.

    firefox_test.py PAGE_FOLDER
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import player  # noqa: E402
from skipping import skip_test  # noqa: E402

PAGE = None
MENU = "I want to Start a New Game!"


class FirefoxTest(unittest.TestCase):
    """Each test on a Firefox of its own, so a storage of its own, and a server of its own."""

    def setUp(self):
        import firefox
        self.server = browser.Server(PAGE)
        self.addCleanup(self.server.close)
        self.firefox = firefox.Firefox()
        self.addCleanup(self.firefox.close)
        self.firefox.open(self.server.url)

    def press(self, key):
        """A key at a player's pace."""
        self.firefox.key(key)
        time.sleep(0.05)

    def test_a_game_is_played_to_a_ranked_name_that_survives_a_reload(self):
        page = self.firefox
        player.wait_until(lambda: page.text("#chosen") == MENU, "the menu read out")
        points = player.game_by_ear(page, self.press)
        player.rank_by_ear(page, "Firefox", points, self.press)
        table = player.table_of(page)
        self.assertEqual(player.entries(table)[0], (points, "Firefox"))
        page.reload()
        self.assertEqual(player.table_of(page), table)
        player.wait_until(lambda: page.text("#chosen") == MENU, "the menu again")
        player.choose_by_ear(page, "Show me the Hall of Fame!", self.press)
        player.wait_until(lambda: "Place 1: Firefox, level 1" in player.said(page),
                          "the ranked name after the reload")

    def test_after_one_visit_the_page_plays_with_no_network(self):
        page = self.firefox
        player.wait_until(lambda: page.evaluate("navigator.serviceWorker.controller !== null"),
                          "the service worker")
        self.server.close()
        page.reload()
        player.wait_until(lambda: page.text("#chosen") == MENU, "the menu offline")
        self.press("ArrowDown")
        player.wait_until(lambda: page.text("#chosen") == "Let me set the Options!",
                          "the menu's second item offline")


def require_firefox(page):
    """Skips where Firefox cannot run the page: a tool missing, no loopback network, or a
    Firefox that does not start."""
    if browser.websocket is None:
        skip_test("the page's Firefox test needs python3-websocket, which is missing "
                  "(tools/dev test installs it)")
    import firefox
    if not firefox.firefox_program():
        skip_test("the page's Firefox test needs Debian's firefox-esr, which is missing "
                  "(tools/dev test installs it)")
    try:
        browser.Server(page).close()
    except OSError as e:
        skip_test("the page's tests need a server on 127.0.0.1: %s" % e)
    try:
        firefox.Firefox().close()
    except Exception as e:
        skip_test("Firefox does not start here: %s" % e)


if __name__ == "__main__":
    PAGE = sys.argv[1]
    require_firefox(PAGE)
    unittest.main(argv=sys.argv[:1], verbosity=2)
