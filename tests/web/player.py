# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""What a player does on the page, for the page's tests: a ranked game, a saved game, an
import through the page's own buttons; and what the game's files hold."""

import os
import re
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


# ---- By ear: what a player who hears the page does, from nothing but what the page gives
# a screen reader. PAGE is any browser's page with evaluate, text and key; PRESS presses a
# key at a player's pace.

def said(page):
    """What the page reads out of the screen, a row a line."""
    return page.evaluate("Array.from(document.getElementById('said').children, "
                         "(row) => row.textContent).join('\\n')")


def heard(page):
    """What the reader is given: the screen's rows, the choice, what was asked for."""
    return said(page), page.text("#chosen"), page.text("#asked")


def told_block(page):
    """The block as the reader hears it: column, row, lie, tiles."""
    found = re.search(r"^Block at column (\d+), row (\d+), (standing|lying): (.*)$",
                      said(page), re.M)
    return found and (int(found.group(1)), int(found.group(2)), found.group(3), found.group(4))


def choose_by_ear(page, item, press):
    """A menu's item chosen by ear: DOWN until the reader says it, then ENTER."""
    for _ in range(6):
        if page.text("#chosen") == item:
            break
        before = page.text("#chosen")
        press("ArrowDown")
        wait_until(lambda: page.text("#chosen") != before, "the next item")
    if page.text("#chosen") != item:
        raise AssertionError("no menu item " + item)
    press("Enter")


def game_by_ear(page, press):
    """From the main menu, a game whose blocks are put down lying at the bottom of the
    board, across it, until one clears tiles, each step taken on what the reader said of
    the last: the points it scored."""
    choose_by_ear(page, "I want to Start a New Game!", press)
    wait_until(lambda: told_block(page), "the block told")
    for n in range(1, 60):
        column = 1 + (n * 3) % 14
        for _ in range(column - told_block(page)[0]):
            press("ArrowRight")
        for _ in range(9):
            press("ArrowDown")
        wait_until(lambda: told_block(page)[0] == column, "the block in column %d" % column)
        time.sleep(0.2)
        press("Enter")
        told = wait_until(lambda: re.search(r"^Block %d put down: (.*)$" % n, said(page), re.M),
                          "put-down %d told" % n)
        scored = re.match(r"(\d+) tiles cleared, (\d+) points", told.group(1))
        if scored:
            points = int(scored.group(2))
            wait_until(lambda: "Score %d, time " % points in said(page), "the score told")
            return points
        if told.group(1) != "nothing cleared":
            raise AssertionError("put-down %d told as %r" % (n, told.group(1)))
    raise AssertionError("no tiles cleared")


def rank_by_ear(page, name, points, press):
    """In a game that scored POINTS: its end, NAME given when asked for, and the Hall of
    Fame read with NAME at the top."""
    press("Escape")
    wait_until(lambda: "Please enter your name" in said(page), "the name asked for")
    for ch in name:
        press(ch)
    press("Enter")
    wait_until(lambda: page.text("#chosen") == "I want to Start a New Game!", "the menu")
    choose_by_ear(page, "Show me the Hall of Fame!", press)
    wait_until(lambda: re.search(r"^Place 1: %s, level 1, time \d\d:\d\d, score %d$"
                                 % (name, points), said(page), re.M), "the ranked name")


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

