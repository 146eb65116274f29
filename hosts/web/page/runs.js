// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The visit's runs. Every start of the program loads the page anew (a restart of the ended
// program, an import, a reload), and each run records from its own start; the earlier runs'
// recordings are kept in the tab's session storage, which lasts as long as the tab, so that
// Download, Share and Send still take them. A replay is no run of the player's: not kept.
(function (P) {
  var Key = 'stavrek-runs';
  var Table = StavrekFiles.folder + '/STAVREK.HSC';

  // [{ text, ranked }], earliest first.
  var earlier = [];
  try {
    earlier = JSON.parse(sessionStorage.getItem(Key)) || [];
    earlier = Array.isArray(earlier) ? earlier.filter(function (run) {
      return run && typeof run.text === 'string';
    }) : [];
  } catch (e) {
    // No session storage: this run is the only one.
  }
  var chosen = earlier.length; // earlier's index, or earlier.length for this run
  var chooser = document.getElementById('run');
  // Known once the start has settled whether the address held a recording to replay.
  var replaying = null;
  var ranked = false; // this run's program entered a result in its table
  var seenTable; // the table as this run last read it

  function table() {
    try {
      return FS.readFile(Table);
    } catch (e) {
      return null;
    }
  }

  function same(a, b) {
    if (!a || !b) return a === b;
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i) {
      if (a[i] !== b[i]) return false;
    }
    return true;
  }

  // The program has read its folder as stored (under the lock, or a file it opens): what
  // the table holds now is not this run's doing.
  function tableRead() {
    seenTable = table();
  }

  // The program keeps its files: a table it changed since it last read it, once a key is
  // recorded (before that, only a start's conversion writes it), holds a result it entered.
  function filesKept() {
    var now = table();
    if (seenTable !== undefined && !same(now, seenTable) && now && P.recording() && !ranked) {
      ranked = true;
      changed();
    }
    seenTable = now;
  }

  function keep() {
    if (replaying !== false) return;
    var text = P.recording();
    if (!text) return;
    var runs = earlier.concat([{ text: text, ranked: ranked }]);
    // A full storage gives up the oldest first.
    while (runs.length) {
      try {
        sessionStorage.setItem(Key, JSON.stringify(runs));
        return;
      } catch (e) {
        runs.shift();
      }
    }
  }
  window.addEventListener('pagehide', keep);
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') keep();
  });

  // The chosen run: its recording so far, and whether it ranked a game of its own.
  function chosenRun() {
    var run = earlier[chosen];
    if (run) return { text: run.text, ranked: run.ranked === true };
    return { text: P.recording(), ranked: ranked && replaying === false };
  }

  var listeners = [];
  function changed() {
    listeners.forEach(function (f) {
      f();
    });
  }

  function label() {
    chooser.textContent = 'Run ' + (chosen + 1) + ' of ' + (earlier.length + 1);
  }

  // The chooser steps through the runs, this one last; it is there only after a restart.
  function nextRun() {
    chosen = (chosen + 1) % (earlier.length + 1);
    label();
    changed();
    P.tell('Chosen: the recording of run ' + (chosen + 1) + ' of ' + (earlier.length + 1) +
           (chosen === earlier.length ? ', this one.' : '.'), 'good');
  }

  if (earlier.length) {
    label();
    chooser.hidden = false;
  }
  P.ready.then(function () {
    replaying = /^#replay=/.test(location.hash);
    changed();
  }, function () {});

  P.runs = {
    chosen: chosenRun,
    // Every run's recording of the visit, this one's (so far) last.
    all: function () {
      return earlier.map(function (run) {
        return run.text;
      }).concat([P.recording()]);
    },
    onChange: function (f) {
      listeners.push(f);
    },
  };
  P.tableRead = tableRead;
  P.filesKept = filesKept;
  P.nextRun = nextRun;
})(StavrekPage);
