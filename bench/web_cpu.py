#!/usr/bin/env python3

# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The page's costs in headless Chromium, beside the native window in the same run.

  * CPU of the browser's processes, as a share of one core, over SECONDS per scene (the
    main menu, the twinkling Hall of Fame and help page, the play loop's wait), read from
    /proc: the renderer and the GPU process, which the goals are for, and all of them;
    then bench/window_cpu.sh measures the same scenes in the native window under Xvfb.
    Each --page given (a built page folder, build-web/page unless given) is measured in
    turn scene by scene, so that builds compare side by side in one run.
  * From a key event to the changed canvas: whether the first animation frame after the
    key shows its change, and how long after the key that frame came.
  * The page's files, before compression, and the time from the start of a load to the
    first drawn menu, with the files in the browser's cache.

    bench/web_cpu.py [-t SECONDS] [--page DIR]... [--no-window]   (after tools/dev web --build)

The machine's load (one minute's average) is printed with each scene.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

Root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The modules beside it leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(Root, "tests", "web"))
import browser  # noqa: E402

# label, keys from the main menu, goal in percent of a core (renderer and GPU process)
Scenes = [
    ("main menu", [], 0.5),
    ("Hall of Fame, twinkling", ["ArrowDown", "ArrowDown", "Enter"], 2),
    ("help page, twinkling", ["ArrowDown", "ArrowDown", "ArrowDown", "Enter"], 2),
    ("the play loop's wait", ["Enter"], 2),
]
WindowScenes = ["main menu:", "Hall of Fame, twinkling:Down Down Return",
                "help page, twinkling:Down Down Down Return", "the play loop's wait:Return"]


def tree(root):
    """The process ids of root and all its descendants."""
    children = {}
    for pid, fields in browser.process_stats():
        children.setdefault(int(fields[1]), []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def kind(pid):
    """The kind of a browser's process: renderer, gpu-process, utility..., or browser."""
    try:
        # Chromium rewrites its children's command lines into one string.
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            for arg in f.read().replace(b"\0", b" ").split():
                if arg.startswith(b"--type="):
                    return arg[7:].decode()
    except OSError:
        pass
    return "browser"


def cpu_ns(pids):
    """Nanoseconds on the CPU by kind of process, every thread of each together."""
    total = {}
    for pid in pids:
        try:
            ns = 0
            for task in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    ns += int(f.read().split()[0])
            total[kind(pid)] = total.get(kind(pid), 0) + ns
        except OSError:
            pass
    return total


Settle = 15  # seconds from the load to the start of a scene's measure


def measure_scene(server, keys, seconds):
    """Shares of a core: (renderer and GPU process, all processes)."""
    b = browser.Browser()
    try:
        b.open(server.url)
        opened = time.monotonic()
        for key in keys:
            b.key(key)
            time.sleep(0.3)
        # Settled: the sound, started by the first key, has gone quiet and stopped; and V8,
        # which compiles the hot WebAssembly functions again in the first ten seconds or so
        # after a load (about 1% of a core then, once per load), is done.
        time.sleep(max(3, Settle - (time.monotonic() - opened)))
        c0, t0 = cpu_ns(tree(b.process.pid)), time.monotonic_ns()
        time.sleep(seconds)
        c1, t1 = cpu_ns(tree(b.process.pid)), time.monotonic_ns()
        used = {k: c1[k] - c0.get(k, 0) for k in c1}
        drawing = used.get("renderer", 0) + used.get("gpu-process", 0)
        return 100.0 * drawing / (t1 - t0), 100.0 * sum(used.values()) / (t1 - t0)
    finally:
        b.close()


# Before the page's own scripts: at each key, a picture of the canvas as it was, and at the
# next animation frame whether the canvas has changed since.
LatencyProbe = """
window.__probe = [];
window.addEventListener('keydown', function () {
  const c = document.getElementById('screen');
  const before = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const at = performance.now();
  requestAnimationFrame(function () {
    const frame = performance.now();
    const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let changed = now.length !== before.length;
    for (let i = 0; !changed && i < now.length; i += 4) changed = now[i] !== before[i] ||
        now[i + 1] !== before[i + 1] || now[i + 2] !== before[i + 2];
    window.__probe.push([changed, frame - at]);
  });
}, true);
"""


def measure_latency(server):
    b = browser.Browser()
    try:
        b.send("Page.addScriptToEvaluateOnNewDocument", source=LatencyProbe)
        b.open(server.url)
        keys = ["ArrowDown", "ArrowDown", "ArrowUp", "ArrowUp", "Enter"] + \
            ["ArrowRight", "ArrowDown", "ArrowLeft", "ArrowUp"] * 5
        for key in keys:
            b.key(key)
            time.sleep(0.15)
        time.sleep(0.5)
        return b.evaluate("window.__probe")
    finally:
        b.close()


def measure_start(server, loads=10):
    b = browser.Browser()
    try:
        b.open(server.url)
        times = []
        for _ in range(loads):
            b.reload()
            times.append(b.evaluate("window.stavrek.readyAt"))
        return times
    finally:
        b.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-t", type=float, default=10, help="seconds per scene")
    parser.add_argument("--page", action="append", help="a built page folder (more than once "
                        "to compare builds; the first is the one whose latency, files and start "
                        "are measured)")
    parser.add_argument("--no-window", action="store_true", help="skip the native window")
    args = parser.parse_args()
    pages = args.page or [os.path.join(Root, "build-web", "page")]
    for page in pages:
        if not os.path.exists(os.path.join(page, "index.html")):
            sys.exit("no %s; run tools/dev web --build first" % page)
    servers = [browser.Server(page) for page in pages]
    page, server = pages[0], servers[0]
    try:
        print("The page in headless Chromium, %g s a scene: the renderer and GPU process "
              "(all of the browser's processes), as a share of one core" % args.t)
        for n, p in enumerate(pages):
            print("  page %d: %s" % (n + 1, os.path.relpath(p, Root)))
        print("%-26s %s %6s %6s" % ("scene", " ".join("%17s" % ("page %d" % (n + 1))
                                                       for n in range(len(pages))), "goal",
                                    "load"))
        for label, keys, goal in Scenes:
            shares = [measure_scene(s, keys, args.t) for s in servers]
            print("%-26s %s %5.1f%% %6.1f" % (label, " ".join("%7.2f%% (%5.2f%%)" % share
                                                               for share in shares),
                                              goal, os.getloadavg()[0]), flush=True)

        probe = measure_latency(server)
        shown = sum(1 for changed, _ in probe if changed)
        delays = sorted(delay for _, delay in probe)
        print("\nKey to changed canvas: %d of %d keys shown by the first animation frame after "
              "them, that frame %.1f ms after the key at the median, %.1f ms at most" %
              (shown, len(probe), statistics.median(delays), delays[-1]))

        sizes = {name: os.path.getsize(os.path.join(page, name)) for name in sorted(os.listdir(page))}
        print("\nThe page's files: %s; %.1f KB in all (goal 300 KB)" %
              (", ".join("%s %.1f KB" % (n, s / 1000) for n, s in sizes.items()),
               sum(sizes.values()) / 1000))

        starts = measure_start(server)
        print("Start to the first drawn menu, files cached: median %.0f ms, at most %.0f ms over "
              "%d loads (goal 300 ms)" % (statistics.median(starts), max(starts), len(starts)))
    finally:
        for s in servers:
            s.close()

    if not args.no_window:
        print("\nThe native window under Xvfb, the same run (bench/window_cpu.sh), load %.1f:"
              % os.getloadavg()[0], flush=True)
        subprocess.run(["bash", os.path.join(Root, "bench", "window_cpu.sh"), "-t", "%g" % args.t]
                       + WindowScenes, check=True)


if __name__ == "__main__":
    main()
