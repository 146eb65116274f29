// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program's run in the page: whether it runs, its sleeps and the wakes that end them
// early (a key, the tab shown again), its end, and its start again. The first of the page's
// scripts: it makes StavrekPage, which the others fill in. The page's scripts are included at
// the start of stavrek.js (hosts/web/web.cmake), so they share the scope of Emscripten's
// runtime (FS, HEAPU8); hosts/web/files.js keeps the files.
var StavrekPage = {};

(function (P) {
  P.running = false;
  P.endedAt = null; // when the program ended, while the page waits to start it again
  var restarting = false;
  // Callers of quiet(), until the program next waits.
  var quietWaiters = [];
  var readyResolve, readyReject;
  var ready = new Promise(function (resolve, reject) {
    readyResolve = resolve;
    readyReject = reject;
  });
  // A page that could not run says so itself; no one need wait for it.
  ready.catch(function () {});
  // The program's current sleep, woken early by a key when it waits for one.
  var sleeper = null;

  // Wakes the program; its end, when it comes while it runs on, is no error of the page's.
  function wake(wakeUp) {
    try {
      wakeUp();
    } catch (e) {
      if (!(e instanceof ExitStatus) && e !== 'unwind') throw e;
    }
  }

  function sleep(ms, forKey, wakeUp) {
    var s = { timer: null, forKey: forKey, wakeUp: wakeUp };
    sleeper = s;
    settleQuiet();
    if (ms >= 0) {
      s.timer = setTimeout(function () {
        if (sleeper === s) sleeper = null;
        wake(wakeUp);
      }, ms);
    }
  }

  function wakeForKey() {
    var s = sleeper;
    if (!s || !s.forKey) return;
    sleeper = null;
    if (s.timer !== null) clearTimeout(s.timer);
    wake(s.wakeUp);
  }

  // Resolves once the program waits (for time or a key) or has ended: then none of its
  // changes to the files is under way.
  function quiet() {
    if (!P.running || sleeper) return Promise.resolve();
    return new Promise(function (resolve) {
      quietWaiters.push(resolve);
    });
  }

  function settleQuiet() {
    var waiters = quietWaiters;
    quietWaiters = [];
    waiters.forEach(function (resolve) {
      resolve();
    });
  }

  // Time stands still while the tab is hidden (web_host.h's stavrek_visible).
  function visibility() {
    if (!P.running) return;
    Module._stavrek_visible(document.visibilityState === 'hidden' ? 0 : 1);
    wakeForKey();
  }
  document.addEventListener('visibilitychange', visibility);

  // The first picture: the program runs, and the page is ready.
  function started() {
    P.running = true;
    window.stavrek.readyAt = performance.now();
    visibility();
    readyResolve();
  }

  // A page that could not run says so.
  function fail(what) {
    P.running = false;
    P.tell('Stavrek could not run: ' + what + ' Reload the page to try again.');
    readyReject(new Error(String(what)));
  }

  function ended(code) {
    P.running = false;
    if (sleeper) sleeper = null;
    StavrekFiles.unlock();
    settleQuiet();
    P.endedAt = performance.now();
    window.stavrek.status = code;
    P.tell('Stavrek has ended' + (code ? ' (status ' + code + ')' : '') +
         '. Press a key, tap or click the screen to start it again.', 'good');
  }

  // Leaving the page with a change not yet stored (a full storage, say) would lose it: the
  // browser asks first, and the player can still export.
  window.addEventListener('beforeunload', function (e) {
    if (!StavrekFiles.pending()) return;
    e.preventDefault();
    e.returnValue = '';
  });

  // Starts the program again, once every file it changed is kept: on the recording that
  // Address (a fragment) holds, else a game of the player's own.
  function again(address) {
    if (restarting) return;
    restarting = true;
    StavrekFiles.store().then(
      function () {
        again.plain();
        if (address) history.replaceState(null, '', location.href + address);
        location.reload();
      },
      function (error) {
        restarting = false;
        P.tell(error.message + ' Stavrek starts again once its files are kept.');
      }
    );
  }

  // The address without a replay in it.
  again.plain = function () {
    if (location.hash) history.replaceState(null, '', location.pathname + location.search);
  };

  P.ready = ready;
  P.wake = wake;
  P.sleep = sleep;
  P.wakeForKey = wakeForKey;
  P.quiet = quiet;
  P.started = started;
  P.fail = fail;
  P.ended = ended;
  P.again = again;
})(StavrekPage);
