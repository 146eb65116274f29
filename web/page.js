// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's side of the browser host: the canvas, the keyboard, the speaker, the files in
// the browser's storage and the page's buttons. Included at the start of stavrek.js, so it
// shares the scope of Emscripten's runtime (FS, IDBFS, HEAPU8).

// The game's files live in this folder, kept in the browser's IndexedDB.
var StavrekFolder = '/stavrek';
var StavrekFileNames = ['STAVREK.HSC', 'STATE.STV'];

var StavrekPage = (function () {
  var canvas = document.getElementById('screen');
  // Desynchronized: the canvas reaches the screen without waiting for the rest of the page,
  // which halves what each drawn frame costs a browser drawing without a graphics card.
  var context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  var status = document.getElementById('status');
  var shown = false;
  var running = false;
  var readyResolve, readyReject;
  var ready = new Promise(function (resolve, reject) {
    readyResolve = resolve;
    readyReject = reject;
  });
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

  // The program's picture, seen through an ImageData kept while it stays in one place.
  var picture = null;

  function show(rgba, x, y, w, h, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!picture || picture.data.buffer !== HEAPU8.buffer || picture.data.byteOffset !== rgba ||
        picture.width !== width || picture.height !== height) {
      picture = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4),
                              width, height);
    }
    context.putImageData(picture, 0, 0, x, y, w, h);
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
      if (!running) return;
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

  // ---- Files --------------------------------------------------------------------

  var keeping = Promise.resolve();

  // Writes the data folder to the browser's storage; one write at a time.
  function keepFiles() {
    keeping = keeping.then(function () {
      return new Promise(function (resolve) {
        FS.syncfs(false, function (error) {
          if (error) tell('The files could not be kept in the browser: ' + error);
          resolve();
        });
      });
    });
    return keeping;
  }

  function files() {
    var out = {};
    FS.readdir(StavrekFolder).forEach(function (name) {
      var path = StavrekFolder + '/' + name;
      if (FS.isFile(FS.stat(path).mode)) out[name] = FS.readFile(path);
    });
    return out;
  }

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

  function exportFiles() {
    var all = files();
    var any = false;
    StavrekFileNames.forEach(function (name) {
      if (all[name]) {
        download(new Blob([all[name]], { type: 'application/octet-stream' }), name);
        any = true;
      }
    });
    if (!any) tell('There are no files to export yet.');
  }

  // Files chosen by the player become the game's own, under the names it reads (a
  // browser's "STAVREK (1).HSC" included); then the game starts again and reads them as
  // it reads any file.
  function importFiles(list) {
    var chosen = Array.prototype.slice.call(list);
    var wanted = chosen.filter(function (f) {
      return /\.(hsc|stv)$/i.test(f.name);
    });
    if (wanted.length === 0) {
      tell('Import takes a high-score table (.HSC) or a saved game (.STV).');
      return Promise.resolve(false);
    }
    return Promise.all(
      wanted.map(function (f) {
        return f.arrayBuffer().then(function (bytes) {
          var name = /\.hsc$/i.test(f.name) ? 'STAVREK.HSC' : 'STATE.STV';
          FS.writeFile(StavrekFolder + '/' + name, new Uint8Array(bytes));
        });
      })
    )
      .then(keepFiles)
      .then(function () {
        location.reload();
        return true;
      });
  }

  // ---- Page ---------------------------------------------------------------------

  function tell(text) {
    status.textContent = text;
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

  function picture() {
    var n = (parseInt(localStorage.getItem('stavrek-pictures') || '0', 10) || 0) + 1;
    localStorage.setItem('stavrek-pictures', String(n));
    canvas.toBlob(function (blob) {
      if (blob) download(blob, 'stavrek-' + String(n).padStart(3, '0') + '.png');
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

  function ended(code) {
    running = false;
    if (sleeper) sleeper = null;
    tell('Stavrek has ended' + (code ? ' (status ' + code + ')' : '') + '. Reload the page to play again.');
    window.stavrek.status = code;
  }

  window.stavrek = {
    ready: ready,
    readyAt: null,
    status: null,
    files: files,
    // Settles once every change to the files made so far is in the browser's storage.
    kept: function () {
      return keeping.then(function () {
        return true;
      });
    },
  };

  return {
    show: show,
    sleep: sleep,
    wake: wake,
    speaker: speaker,
    keepFiles: keepFiles,
    ended: ended,
    fail: function (what) {
      running = false;
      tell('Stavrek could not run: ' + what);
      readyReject(new Error(String(what)));
    },
  };
})();

Module.preRun = (Module.preRun || []).concat(function () {
  FS.mkdir(StavrekFolder);
  FS.mount(IDBFS, {}, StavrekFolder);
  addRunDependency('stavrek-files');
  FS.syncfs(true, function (error) {
    if (error) console.warn('Stavrek: the kept files could not be read: ' + error);
    // The program stands in its data folder; the saved game goes to the current one.
    FS.chdir(StavrekFolder);
    removeRunDependency('stavrek-files');
  });
});
Module.onAbort = function (what) {
  StavrekPage.fail(what);
};
