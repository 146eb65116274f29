// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's side of the browser host: the canvas, the keyboard, the speaker, the page's
// buttons and what it tells the player; web/files.js keeps the files. Included at the
// start of stavrek.js, so it shares the scope of Emscripten's runtime (FS, HEAPU8).

var StavrekPage = (function () {
  var canvas = document.getElementById('screen');
  // Desynchronized: the canvas reaches the screen without waiting for the rest of the page,
  // which halves what each drawn frame costs a browser drawing without a graphics card.
  var context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  var status = document.getElementById('status');
  var shown = false;
  var running = false;
  var endedAt = null; // when the program ended, while the page waits to start it again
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
    if (!running || sleeper) return Promise.resolve();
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

  // The program's picture, seen through an ImageData kept while it stays in one place.
  var frame = null;

  function show(rgba, x, y, w, h, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!frame || frame.data.buffer !== HEAPU8.buffer || frame.data.byteOffset !== rgba ||
        frame.width !== width || frame.height !== height) {
      frame = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4),
                            width, height);
    }
    context.putImageData(frame, 0, 0, x, y, w, h);
    if (!shown) {
      shown = true;
      running = true;
      window.stavrek.readyAt = performance.now();
      readyResolve();
    }
  }

  // ---- The speaker --------------------------------------------------------------
  //
  // A square wave whose frequency and level change at the moments the program made them,
  // mapped onto the audio clock. The mapping moves only while the speaker is silent, so
  // every tone keeps its exact length.
  var speaker = {
    audio: null,
    wave: null,
    level: null,
    offset: 0,
    sounding: false,
    last: 0,
    idle: null,
    // Browsers let sound start only after the player has pressed a key or clicked.
    start: function () {
      if (this.audio) return;
      var Audio = window.AudioContext || window.webkitAudioContext;
      if (!Audio) return;
      this.audio = new Audio({ latencyHint: 'interactive' });
      this.wave = this.audio.createOscillator();
      this.wave.type = 'square';
      this.level = this.audio.createGain();
      this.level.gain.value = 0;
      this.wave.connect(this.level).connect(this.audio.destination);
      this.wave.start();
      this.rest();
    },
    change: function (atMs, hz) {
      var audio = this.audio;
      if (!audio) return;
      var now = audio.currentTime;
      // A change made now must still find the audio ahead of it, by a little more than
      // the main thread's unsteady timing.
      var needed = now + 0.03 - atMs / 1000;
      if (!this.sounding) {
        this.offset = needed > this.offset ? needed : this.offset - (this.offset - needed) / 256;
      }
      var at = Math.max(atMs / 1000 + this.offset, now, this.last);
      this.last = at;
      // Tones above what anyone hears stay silent rather than alias.
      var on = hz > 0 && hz <= 20000;
      if (on) this.wave.frequency.setValueAtTime(hz, at);
      this.level.gain.setValueAtTime(on ? 0.12 : 0, at);
      this.sounding = on;
      if (on) {
        if (this.idle !== null) clearTimeout(this.idle);
        this.idle = null;
        if (audio.state === 'suspended') audio.resume();
      } else {
        this.rest();
      }
    },
    // A silent speaker lets the audio stop after a while, so that it costs nothing.
    rest: function () {
      var self = this;
      if (this.idle !== null) clearTimeout(this.idle);
      this.idle = setTimeout(function () {
        self.idle = null;
        if (!self.sounding && self.audio.state === 'running') self.audio.suspend();
      }, 2000);
    },
  };

  // ---- Keys ---------------------------------------------------------------------

  var taken = {}; // codes of keys that went to the program, so that their release does too

  function modifiers(e) {
    return (
      (e.shiftKey ? 1 : 0) |
      (e.ctrlKey ? 2 : 0) |
      (e.altKey ? 4 : 0) |
      (e.getModifierState && e.getModifierState('AltGraph') ? 8 : 0)
    );
  }

  window.addEventListener(
    'keydown',
    function (e) {
      speaker.start();
      if (endedAt !== null) {
        // Any key of the game's starts it again, but the one that ended it, held down or
        // pressed twice in a hurry; the browser keeps its shortcuts and function keys.
        if (e.ctrlKey || e.altKey || e.metaKey) return;
        if (/^(F\d+|Shift|Control|Alt|Meta|OS)$/.test(e.key)) return;
        e.preventDefault();
        if (!e.repeat && performance.now() - endedAt > 500) again();
        return;
      }
      if (!running) return;
      // F12, the native window's picture key, where the browser lets the page have it.
      if (e.key === 'F12' && !modifiers(e)) {
        e.preventDefault();
        if (!e.repeat) picture();
        return;
      }
      // Not through ccall, which takes the program's sleep for an asynchronous call of its own.
      var text = Module._stavrek_key_text();
      stringToUTF8(e.code || '', text, 64);
      stringToUTF8(e.key || '', text + 64, 64);
      var what = Module._stavrek_key(text, text + 64, modifiers(e));
      if (what === 0) return;
      e.preventDefault();
      taken[e.code] = true;
      if (what === 2) fullscreen();
      wakeForKey();
    },
    true
  );
  window.addEventListener(
    'keyup',
    function (e) {
      if (taken[e.code]) {
        delete taken[e.code];
        e.preventDefault();
      }
    },
    true
  );
  window.addEventListener('pointerdown', function () {
    speaker.start();
  });
  document.getElementById('box').addEventListener('pointerdown', function () {
    if (endedAt !== null) again();
  });

  // ---- Files --------------------------------------------------------------------

  var FileNames = ['STAVREK.HSC', 'STATE.STV'];

  function download(blob, name) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () {
      URL.revokeObjectURL(link.href);
    }, 10000);
  }

  function downloadBytes(bytes, name) {
    download(new Blob([bytes], { type: 'application/octet-stream' }), name);
  }

  // The two files as stored, and those the last import replaced; the tab's own copy when
  // the storage cannot be read.
  function exportFiles() {
    StavrekFiles.stored().then(
      function (stored) {
        var any = false;
        FileNames.forEach(function (name) {
          if (stored.folder[name]) {
            downloadBytes(stored.folder[name], name);
            any = true;
          }
        });
        Object.keys(stored.replaced).forEach(function (name) {
          downloadBytes(stored.replaced[name], name.replace('.', '-replaced.'));
          any = true;
        });
        if (!any) tell('There are no files to export yet.');
      },
      function () {
        var local = StavrekFiles.local();
        var any = false;
        FileNames.forEach(function (name) {
          if (local[name]) {
            downloadBytes(local[name].bytes, name);
            any = true;
          }
        });
        tell(any ? "The browser's storage could not be read: these are the page's copies."
                 : 'There are no files to export.');
      }
    );
  }

  // ---- Import ---------------------------------------------------------------------
  //
  // A file comes in only when the game would read it as what it is, and after the player
  // has said to replace the file it takes the place of: a damaged table would be set aside
  // and the player's table replaced by the default one, a damaged saved game would be no
  // game at all.

  var TableSize = 280;
  var OldTableSize = 250;
  // The largest table the game reads: an older file of three tables, converted from its first.
  var LargestTable = 750;
  var SavedGameSize = 226;

  // Why the game could not take Bytes as a high-score table; null when it can.
  function tableFault(bytes) {
    var n = bytes.length;
    if (n === 0) return 'it is empty';
    if (n > LargestTable) return 'at ' + n + ' bytes it is larger than any table Stavrek reads';
    var older = n % OldTableSize === 0;
    if (!older && n < TableSize) return 'at ' + n + ' bytes it is no whole table';
    var entry = older ? 25 : 28;
    for (var i = 0; i < 10; ++i) {
      // Only damage makes a name longer than its field, or a level the game has not.
      if (bytes[entry * i + 4] > 20 || (!older && bytes[entry * i + 25] > 6)) {
        return 'its entry ' + (i + 1) + ' is damaged';
      }
    }
    return null;
  }

  // Why the game would refuse Bytes as a saved game (as it refuses a damaged one on ALT+L).
  function savedGameFault(bytes) {
    var n = bytes.length;
    if (n < SavedGameSize) return 'at ' + n + ' bytes it is too short for a saved game';
    if (n > SavedGameSize) return 'at ' + n + ' bytes it is larger than a saved game';
    var level = bytes[220];
    var ticks = bytes[221] | (bytes[222] << 8) | (bytes[223] << 16) | (bytes[224] << 24);
    var board = level >= 1 && level <= 6 && ticks >= 0;
    for (var r = 0; board && r < 12; ++r) {
      for (var c = 0; c < 18; ++c) {
        var cell = bytes[18 * r + c];
        var border = r === 0 || r === 11 || c === 0 || c === 17;
        if ((cell !== 32 && (cell < 97 || cell > 101)) || (border && cell !== 32)) board = false;
      }
    }
    return board ? null : 'it holds no game Stavrek could have saved';
  }

  var Kinds = [
    {
      pattern: /\.hsc$/i,
      name: 'STAVREK.HSC',
      what: 'high-score table',
      largest: LargestTable,
      fault: tableFault,
    },
    {
      pattern: /\.stv$/i,
      name: 'STATE.STV',
      what: 'saved game',
      largest: SavedGameSize,
      fault: savedGameFault,
    },
  ];

  var asking = document.getElementById('ask');
  var question = document.getElementById('question');
  var offered = null; // name -> bytes, while the player is asked

  function refuse(why) {
    offered = null;
    asking.hidden = true;
    tell('Not imported: ' + why + '. Nothing was changed.');
  }

  // Checks the chosen files, then asks the player before anything is replaced.
  function importFiles(list) {
    tell('');
    asking.hidden = true;
    offered = null;
    var chosen = Array.prototype.slice.call(list);
    var taken = {};
    for (var i = 0; i < chosen.length; ++i) {
      var f = chosen[i];
      var kind = Kinds.filter(function (k) {
        return k.pattern.test(f.name);
      })[0];
      if (!kind) {
        return refuse(f.name + ' is neither a high-score table (.HSC) nor a saved game (.STV)');
      }
      if (taken[kind.name]) return refuse('choose one ' + kind.what + ' at most');
      // Sizes first, so that a huge file is never read.
      if (f.size > kind.largest) {
        return refuse(f.name + ' is no ' + kind.what + ' Stavrek reads: at ' + f.size +
                      ' bytes it is larger than any');
      }
      taken[kind.name] = { file: f, kind: kind };
    }
    if (chosen.length === 0) return Promise.resolve();
    var names = Object.keys(taken);
    return Promise.all(
      names.map(function (name) {
        return taken[name].file.arrayBuffer();
      })
    ).then(
      function (contents) {
        var files = {};
        for (var i = 0; i < names.length; ++i) {
          var t = taken[names[i]];
          var bytes = new Uint8Array(contents[i]);
          var fault = t.kind.fault(bytes);
          if (fault) {
            return refuse(t.file.name + ' is no ' + t.kind.what + ' Stavrek can read: ' + fault);
          }
          files[names[i]] = bytes;
        }
        offered = files;
        var what = names.map(function (name) {
          return "Stavrek's " + taken[name].kind.what + ' with ' + taken[name].file.name;
        });
        question.textContent = 'Replace ' + what.join(', and ') + '? The game starts again; ' +
          'the file replaced can be exported until the next import.';
        asking.hidden = false;
        tell('');
      },
      function (error) {
        refuse('the file could not be read (' + error + ')');
      }
    );
  }

  function confirmImport() {
    var files = offered;
    offered = null;
    asking.hidden = true;
    if (!files) return;
    tell('Importing...', 'good');
    StavrekFiles.replace(files).then(
      function () {
        location.reload();
      },
      function (error) {
        tell('Not imported: ' + error.message + ' Nothing was changed.');
      }
    );
  }

  // ---- Page ---------------------------------------------------------------------

  // A message in the page: red for what went wrong, green-grey for news.
  function tell(text, kind) {
    status.textContent = text;
    status.className = kind || '';
  }

  function note(text) {
    document.getElementById('note').textContent = text;
  }

  function fullscreen() {
    var box = document.getElementById('box');
    if (document.fullscreenElement) {
      document.exitFullscreen();
      return;
    }
    if (!box.requestFullscreen) return;
    box.requestFullscreen().then(
      function () {
        // ESC is the game's: where the browser can, it keeps it from leaving fullscreen.
        if (navigator.keyboard && navigator.keyboard.lock) {
          navigator.keyboard.lock(['Escape']).catch(function () {});
        }
      },
      function () {}
    );
  }

  // The screen as a PNG picture, stavrek-001.png and on, as the native window's F12 saves.
  var pictures = 0;
  function picture() {
    var n = pictures + 1;
    try {
      n = Math.max(n, (parseInt(localStorage.getItem('stavrek-pictures'), 10) || 0) + 1);
      localStorage.setItem('stavrek-pictures', String(n));
    } catch (e) {
      // No storage for the count: this page's own pictures are numbered all the same.
    }
    pictures = n;
    if (running) Module._stavrek_show_now();
    var name = 'stavrek-' + String(n).padStart(3, '0') + '.png';
    canvas.toBlob(function (blob) {
      if (blob) {
        download(blob, name);
        tell('Picture saved: ' + name, 'good');
      } else {
        tell('Picture not saved: the browser could not make it.');
      }
    }, 'image/png');
  }

  function button(id, action) {
    var b = document.getElementById(id);
    // A button never keeps the focus, so that ENTER and SPACE stay the game's.
    b.addEventListener('mousedown', function (e) {
      e.preventDefault();
    });
    b.addEventListener('click', function () {
      speaker.start();
      action();
      b.blur();
    });
  }

  button('break', function () {
    if (!running) return;
    Module._stavrek_break();
    wakeForKey();
  });
  button('picture', picture);
  button('fullscreen', fullscreen);
  button('export', exportFiles);
  var chooser = document.getElementById('chooser');
  button('import', function () {
    chooser.click();
  });
  chooser.addEventListener('change', function () {
    if (chooser.files.length) importFiles(chooser.files);
    chooser.value = '';
  });
  button('replace', confirmImport);
  button('keep', function () {
    refuse("Stavrek's own files are kept");
  });

  function ended(code) {
    running = false;
    if (sleeper) sleeper = null;
    StavrekFiles.unlock();
    settleQuiet();
    endedAt = performance.now();
    window.stavrek.status = code;
    tell('Stavrek has ended' + (code ? ' (status ' + code + ')' : '') +
         '. Press a key, tap or click the screen to start it again.', 'good');
  }

  // Leaving the page with a change not yet stored (a full storage, say) would lose it: the
  // browser asks first, and the player can still export.
  window.addEventListener('beforeunload', function (e) {
    if (!StavrekFiles.pending()) return;
    e.preventDefault();
    e.returnValue = '';
  });

  // Starts the program again, once every file it changed is kept.
  function again() {
    if (restarting) return;
    restarting = true;
    StavrekFiles.store().then(
      function () {
        location.reload();
      },
      function (error) {
        restarting = false;
        tell(error.message + ' Stavrek starts again once its files are kept.');
      }
    );
  }

  window.stavrek = {
    ready: ready,
    readyAt: null,
    status: null,
    // The data folder's files as the program sees them, by name, as byte arrays.
    files: function () {
      var out = {};
      var local = StavrekFiles.local();
      Object.keys(local).forEach(function (name) {
        out[name] = local[name].bytes;
      });
      return out;
    },
    // The stored files: { folder, replaced } by name.
    stored: StavrekFiles.stored,
    // Resolves to true once every change made so far, the last rename included, is stored;
    // rejects, saying what was not kept, when storing failed.
    kept: function kept() {
      return quiet()
        .then(StavrekFiles.store)
        .then(function () {
          return StavrekFiles.pending() ? kept() : true;
        });
    },
  };

  return {
    show: show,
    sleep: sleep,
    wake: wake,
    speaker: speaker,
    tell: tell,
    note: note,
    quiet: quiet,
    ended: ended,
    fail: function (what) {
      running = false;
      tell('Stavrek could not run: ' + what + ' Reload the page to try again.');
      readyReject(new Error(String(what)));
    },
  };
})();

// Opened from a file, the page cannot fetch its WebAssembly: it says how to serve it.
if (location.protocol === 'file:') {
  Module.instantiateWasm = function () {
    return {};
  };
  StavrekPage.tell(
    'Stavrek cannot run from a file on the disk: browsers load its WebAssembly only from a ' +
      'web server. In the source folder, run tools/dev web and open http://127.0.0.1:8000/, ' +
      'or serve this folder with any web server.'
  );
}
Module.preRun = (Module.preRun || []).concat(function () {
  addRunDependency('stavrek-files');
  StavrekFiles.start(function () {
    removeRunDependency('stavrek-files');
  });
});
// The page's files kept for playing without a network, each version's all together
// (web/sw.js). Only where the browser allows a worker: a site of https, or this machine.
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  navigator.serviceWorker.register('sw.js').catch(function () {});
}
Module.onAbort = function (what) {
  StavrekPage.fail(what);
};
