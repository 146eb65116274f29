# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""What a player does on the page, for the page's tests: a ranked game, a saved game, an
import through the page's own buttons; and what the game's files hold."""

import os
import shutil
import tempfile
import time

from browser import ALT


def wait_until(condition, what, timeout=10):
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def entries(table):
    """The (score, name) of each entry of a high-score table, best first."""
    out = []
    for i in range(10):
        entry = table[28 * i : 28 * (i + 1)]
        out.append((int.from_bytes(entry[0:4], "little", signed=True),
                    entry[5 : 5 + min(entry[4], 20)].decode("cp437")))
    return out


def entered(before, score, name):
    """The entries of BEFORE with a result entered as the game enters it."""
    place = next((i for i, (s, _) in enumerate(before) if s < score), None)
    if place is None:
        return list(before)
    return (list(before[:place]) + [(score, name)] + list(before[place:]))[:10]


def table_of(page):
    return page.files().get("STAVREK.HSC", b"")


def to_name_entry(page, name):
    """From the main menu: a game, the saved game loaded, ended, and the name typed but
    not entered. Typed ahead, as a quick player does: the game reads every key in turn."""
    page.key("Enter")
    page.key("l", ALT)
    page.key("Escape")
    page.type(name)


def rank(page, name, wait=True):
    """From the main menu, a game with the saved game's score ranked under NAME; back at
    the menu once the table holds it, when WAIT."""
    to_name_entry(page, name)
    page.key("Enter")
    if wait:
        wait_until(lambda: name.encode("cp437") in table_of(page), "the table with " + name)


def start_and_save(page):
    """From the main menu: a game, the saved game loaded, and saved again (ALT+S)."""
    before = page.files().get("STATE.STV")
    page.key("Enter")
    page.key("l", ALT)
    page.key("s", ALT)
    return before


def saved_again(page, before):
    """The saved game once ALT+S has replaced BEFORE."""
    return wait_until(lambda: (lambda now: now if now and now != before and
                               "STATE.$$$" not in page.files() else None)(
        page.files().get("STATE.STV")), "the new saved game")


def put_file(page, name, data):
    """A file of the game's folder that another copy of the game wrote: in the page's copy
    of the folder, then stored."""
    page.evaluate("FS.writeFile('/stavrek/%s', new Uint8Array(%s))" % (name, list(data)))
    page.evaluate("window.stavrek.kept()")


def import_files(page, files, answer="#replace"):
    """Chooses FILES (name -> bytes) with the Import button; when the page asks, clicks
    ANSWER; after #replace, waits for the game to start again."""
    folder = tempfile.mkdtemp(prefix="stavrek-import-")
    try:
        paths = []
        for name, data in files.items():
            paths.append(os.path.join(folder, name))
            with open(paths[-1], "wb") as f:
                f.write(data)
        # What the page said of an earlier import is not its answer to this one.
        page.evaluate("document.getElementById('status').textContent = ''")
        page.choose_files(paths)
        # The page has read the files once it asks, or refuses them.
        wait_until(lambda: page.evaluate("!document.getElementById('ask').hidden") or
                   "Not imported" in page.text("#status"), "the page to answer the import")
        if answer is None:
            return
        page.events.clear()
        page.click(answer)
        if answer == "#replace":
            page.wait_event("Page.loadEventFired")
            page.evaluate("window.stavrek.ready")
    finally:
        shutil.rmtree(folder, ignore_errors=True)

