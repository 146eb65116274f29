# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The WebAssembly build on the scripted console under node gives the native build's run.

Each script of the table runs twice, natively and under node, each in a scratch folder of
its own holding the same starting files; every file either run leaves (dumps, the tone
log, the high-score table, the saved game) must be byte for byte the other's, and so must
the exit status and what went to standard error. PNG pictures are compared by their
pixels, since the two builds encode them with different libraries.

    node_console_test.py NATIVE_PROGRAM NODE_PROGRAM_JS
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

# The modules beside it leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import png_rgb  # noqa: E402
from skipping import skip_test  # noqa: E402

NATIVE = NODE = None


def old_table(scores):
    """A 250-byte table of the older format: ten entries of score and a 20-character name."""
    out = b""
    for i, score in enumerate(scores):
        name = ("Old player %d" % i).encode()
        out += score.to_bytes(4, "little", signed=True) + bytes([len(name)]) + name.ljust(20, b" ")
    return out


def saved_game(score, level=2, ticks=400, timer=0):
    board = bytearray(b" " * 216)
    for column in range(1, 17, 3):
        board[18 * 10 + column] = ord("a") + column % 3
    return (bytes(board) + score.to_bytes(4, "little") + bytes([level]) +
            ticks.to_bytes(4, "little") + bytes([timer]))


def monkey(seed, runs, count):
    """Random keys over every screen, with dumps along the way: one script for each of a
    few runs, since any run may soon end by the menu's ESC or its last item."""
    r = random.Random(seed)
    return [monkey_run(r, run, count) for run in range(runs)]


def monkey_run(r, run, count):
    # ESC is rare, so that a run gets far into a game before it ends one, or the program.
    keys = ["UP", "DOWN", "LEFT", "RIGHT"] * 4 + ["SPACE", "SPACE", "ENTER", "ENTER", "ENTER",
            "ALT+S", "ALT+L", "HOME", "END", "INS", "DEL", "BACKSPACE", "Y", "N", "a", "K", "M",
            "H", "P", "F1"]
    lines = ["key ENTER"]
    for i in range(count):
        lines.append("key " + ("ESC" if r.random() < 0.015 else r.choice(keys)))
        if r.random() < 0.15:
            lines.append("wait %dms" % r.randrange(1, 12000))
        if i % 40 == 39:
            lines.append("cells c%d-%d.bin\npixels p%d-%d.bin\nstate s%d-%d.txt" % ((run, i) * 3))
    return "\n".join(lines) + "\n"


# name, script (or scripts, run one after another in the same folder), starting files,
# environment
CASES = [
    ("menu and its moves",
     "text t0.txt\ncells c0.bin\nstate s0.txt\npng p0.png\n"
     "key DOWN\ntext t1.txt\nkey DOWN DOWN\ncells c1.bin\nkey UP\npng p1.png\nkey ESC\n",
     {}, {}),
    ("options screen",
     "key DOWN ENTER\nwait 200ms\ncells c0.bin\nkey RIGHT RIGHT\ncells c1.bin\nkey ENTER\n"
     "cells c2.bin\nkey N\nwait 300ms\ncells c3.bin\nkey Y\nwait 300ms\ncells c4.bin\n"
     "png p0.png\nkey ESC ESC\n",
     {}, {}),
    ("hall of fame twinkling",
     "key DOWN DOWN ENTER\nwait 3s\ncells c0.bin\npng p0.png\nkey SPACE\ntext t0.txt\n"
     "key END ENTER\nwait 1500ms\ncells c1.bin\nkey a\nkey ESC\n",
     {"STAVREK.HSC": old_table([900, 800, 700, 600, 500, 400, 300, 200, 100, 50])}, {}),
    ("play, save and load",
     "key ENTER\nwait 1s\npixels p0.bin\npng g0.png\nkey RIGHT RIGHT DOWN SPACE ENTER\n"
     "wait 2s\npixels p1.bin\nkey ALT+S\nwait 1s\nkey LEFT DOWN DOWN ENTER\npixels p2.bin\n"
     "key ALT+L\nwait 1s\npixels p3.bin\nstate s0.txt\nkey ESC\nwait 1s\ncells c0.bin\n"
     "key ENTER\nkey ESC\n",
     {}, {"STAVREK_CLOCK": "09:15:30.25"}),
    ("a loaded score ranks and is written",
     "key ENTER\nkey ALT+L\nwait 1s\npixels p0.bin\nkey ESC\nwait 2s\ncells c0.bin\n"
     "type Rose\ncells c1.bin\nkey HOME DEL INS\ntype B\nkey ENTER\nwait 500ms\ncells c2.bin\n"
     "key ESC\n",
     {"STATE.STV": saved_game(12345)}, {}),
    ("block timer over midnight",
     "key DOWN ENTER RIGHT ENTER Y Y\nwait 300ms\nkey UP ENTER\nwait 4s\npixels p0.bin\n"
     "wait 8s\npixels p1.bin\nstate s0.txt\ncells c0.bin\nkey ENTER\nkey ESC\n",
     {}, {"STAVREK_CLOCK": "23:59:55"}),
    ("an older table is converted", "text t0.txt\nkey ESC\n",
     {"STAVREK.HSC": old_table([5000, 4000, 3000, 2000, 1000, 900, 800, 700, 600, 500])}, {}),
    ("a damaged table is set aside", "key DOWN DOWN ENTER\ncells c0.bin\nkey ESC ESC\n",
     {"STAVREK.HSC": b"\x01" * 100}, {}),
    ("help page", "key DOWN DOWN DOWN ENTER\nwait 2s\ncells c0.bin\npng p0.png\nkey SPACE\nkey ESC\n",
     {}, {}),
    ("break with dumps at the end", "atexit cells end.bin\natexit state end.txt\nkey ENTER\n"
     "wait 3s\nbreak\n", {}, {}),
    ("the script ends", "key ENTER\nwait 1s\natexit pixels end.bin\n", {}, {}),
    ("a line it cannot understand", "key ENTER\nwiat 1s\n", {}, {}),
    ("random keys, first seed", monkey(1, 6, 300), {}, {"STAVREK_CLOCK": "17:03:00"}),
    ("random keys, second seed", monkey(2, 6, 300), {"STATE.STV": saved_game(777, level=5)}, {}),
    ("random keys, third seed", monkey(3, 6, 300), {}, {"STAVREK_CLOCK": "23:59:00"}),
]


def run(program, folder, scripts, files, env):
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    environment = {k: v for k, v in os.environ.items() if not k.startswith("STAVREK_")}
    environment.update(STAVREK_SCRIPT="run.txt", STAVREK_TONES="tones.txt", **env)
    outcome = []
    for script in [scripts] if isinstance(scripts, str) else scripts:
        with open(os.path.join(folder, "run.txt"), "w") as f:
            f.write(script)
        done = subprocess.run(program, cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        outcome.append((done.returncode, done.stderr))
    found = {}
    for name in sorted(os.listdir(folder)):
        # The native build's lock file among copies; the browser's tabs lock without one.
        if name == "STAVREK.LCK":
            continue
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return outcome, found


class NodeConsoleTest(unittest.TestCase):
    def test_runs_match_the_native_build(self):
        scratch = tempfile.mkdtemp(prefix="stavrek-node-")
        try:
            native_dir = os.path.join(scratch, "native")
            node_dir = os.path.join(scratch, "node")
            jobs = []
            with ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
                for i, (name, script, files, env) in enumerate(CASES):
                    a = os.path.join(native_dir, str(i))
                    b = os.path.join(node_dir, str(i))
                    os.makedirs(a)
                    os.makedirs(b)
                    # Each build stands in its folder, where it keeps STAVREK.HSC.
                    shutil.copy(NATIVE, os.path.join(a, "stavrek"))
                    # The .js names its .wasm.
                    for ext in (".js", ".wasm"):
                        shutil.copy(NODE[:-3] + ext, b)
                    jobs.append((name, a, b,
                                 pool.submit(run, [os.path.join(a, "stavrek")], a, script, files, env),
                                 pool.submit(run, ["node", os.path.join(b, os.path.basename(NODE))], b, script,
                                             files, env)))
                for name, a, b, native_job, node_job in jobs:
                    with self.subTest(name):
                        self.compare(native_job.result(), node_job.result(), a, b)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    def compare(self, native, node, native_dir, node_dir):
        outcome, files = native
        node_outcome, node_files = node
        # Exit statuses and standard error, run by run. The native program names its files
        # by its own folder's path, the web build by their names in its data folder.
        folder = (os.path.realpath(native_dir) + "/").encode()
        outcome = [(status, errors.replace(folder, b"")) for status, errors in outcome]
        self.assertEqual(node_outcome, outcome)
        program = {"stavrek", os.path.basename(NODE), os.path.basename(NODE)[:-3] + ".wasm"}
        self.assertEqual(sorted(set(node_files) - program), sorted(set(files) - program))
        for name in sorted(set(files) - program):
            if name.endswith(".png"):
                self.assertEqual(png_rgb(os.path.join(node_dir, name)),
                                 png_rgb(os.path.join(native_dir, name)), name)
            else:
                self.assertTrue(node_files[name] == files[name], "%s differs" % name)
        # The table is there whatever the run did, so no case compares nothing.
        self.assertIn("STAVREK.HSC", files)


if __name__ == "__main__":
    NATIVE, NODE = sys.argv[1], sys.argv[2]
    if not os.path.exists(NATIVE):
        skip_test("the node console is held to the native program %s; build it first" % NATIVE)
    unittest.main(argv=sys.argv[:1], verbosity=2)
