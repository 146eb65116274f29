// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's side of the browser host: the canvas, the keyboard, the speaker, the page's
// buttons and what it tells the player; hosts/web/files.js keeps the files. Included at the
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
      visibility();
      readyResolve();
    }
  }

  // Time stands still while the tab is hidden (web_host.h's stavrek_visible).
  function visibility() {
    if (!running) return;
    Module._stavrek_visible(document.visibilityState === 'hidden' ? 0 : 1);
    wakeForKey();
  }
  document.addEventListener('visibilitychange', visibility);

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
      // Made outside the player's doing, the audio would stay mute with a warning.
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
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

  // A key for the program, as a KeyboardEvent's code and key name it: what became of it
  // (web_host.h's KeyTaken). Not through ccall, which takes the program's sleep for an
  // asynchronous call of its own.
  function sendKey(code, key, mods) {
    var text = Module._stavrek_key_text();
    stringToUTF8(code || '', text, 64);
    stringToUTF8(key || '', text + 64, 64);
    var what = Module._stavrek_key(text, text + 64, mods);
    if (what !== 0) wakeForKey();
    return what;
  }

  // The keys by the names the scripted console gives them, as a keyboard sends them.
  var Named = {
    UP: ['ArrowUp', 'ArrowUp', 0],
    DOWN: ['ArrowDown', 'ArrowDown', 0],
    LEFT: ['ArrowLeft', 'ArrowLeft', 0],
    RIGHT: ['ArrowRight', 'ArrowRight', 0],
    SPACE: ['Space', ' ', 0],
    ENTER: ['Enter', 'Enter', 0],
    ESC: ['Escape', 'Escape', 0],
    BACKSPACE: ['Backspace', 'Backspace', 0],
    'ALT+S': ['KeyS', 's', 4],
    'ALT+L': ['KeyL', 'l', 4],
  };

  // A key of the page's own (its buttons, the gamepad): the program's when it runs, and
  // when it has ended, the start of the next run.
  function press(name) {
    if (endedAt !== null) {
      if (performance.now() - endedAt > 500) again();
      return;
    }
    if (!running) return;
    var k = Named[name];
    if (sendKey(k[0], k[1], k[2]) === 2) fullscreen();
  }

  // A held direction repeats as a held key of the PC's keyboard does: after half a second,
  // then about eleven times a second (the window's controller keys, platform/keymap.h).
  var RepeatDelay = 500;
  var RepeatSpacing = 91.743;
  var Directions = { UP: true, DOWN: true, LEFT: true, RIGHT: true };

  function Repeater() {
    this.held = null;
    this.timer = null;
    this.due = 0;
  }
  Repeater.prototype.hold = function (name) {
    this.release();
    press(name);
    if (!Directions[name]) return;
    this.held = name;
    this.due = performance.now() + RepeatDelay;
    this.wait();
  };
  Repeater.prototype.wait = function () {
    var self = this;
    this.timer = setTimeout(function () {
      self.timer = null;
      if (!self.held) return;
      press(self.held);
      // A timer that came late gives one repeat, not a burst of them.
      self.due = Math.max(self.due + RepeatSpacing, performance.now() + RepeatSpacing / 2);
      self.wait();
    }, Math.max(0, this.due - performance.now()));
  };
  Repeater.prototype.release = function (name) {
    if (name !== undefined && name !== this.held) return;
    this.held = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  };

  var canvasFocused = function () {
    return document.activeElement === canvas;
  };

  // Whether a key belongs to the page rather than the game: Tab moves between the page's
  // controls but while the canvas has the focus, and a button with the focus takes ENTER
  // and SPACE, so that the keyboard reaches and presses every button.
  function pagesKey(e) {
    var on = document.activeElement;
    if (e.key === 'Tab') return !canvasFocused();
    if (on && on.tagName === 'BUTTON') return e.key === 'Enter' || e.key === ' ';
    // What the typing field gets as text (a phone's keyboard) it hands on itself.
    if (on && on.id === 'typing') return e.key === 'Unidentified' || e.key === 'Process';
    return false;
  }

  window.addEventListener(
    'keydown',
    function (e) {
      if (pagesKey(e)) return;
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
      var what = sendKey(e.code, e.key, modifiers(e));
      if (what === 0) return;
      e.preventDefault();
      taken[e.code] = true;
      if (what === 2) fullscreen();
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
  // Browsers let sound start only inside what they take for the player's doing: a key, a
  // click, the end of a tap (not its start).
  ['keydown', 'mousedown', 'pointerup', 'touchend', 'click'].forEach(function (type) {
    window.addEventListener(type, function () {
      speaker.start();
    }, true);
  });
  document.getElementById('box').addEventListener('pointerdown', function () {
    if (endedAt !== null) again();
  });

  // ---- The game's keys on the page, for touch -------------------------------------

  var touchKeys = new Repeater();
  Array.prototype.forEach.call(document.querySelectorAll('#pad [data-key]'), function (b) {
    var name = b.getAttribute('data-key');
    b.addEventListener('pointerdown', function (e) {
      // The button keeps no focus, so that the keyboard's keys stay the game's.
      e.preventDefault();
      if (b.setPointerCapture) b.setPointerCapture(e.pointerId);
      b.classList.add('held');
      touchKeys.hold(name);
    });
    var up = function () {
      b.classList.remove('held');
      touchKeys.release(name);
    };
    ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
      b.addEventListener(type, up);
    });
    // Pressed from the keyboard (a focused button's ENTER or SPACE): once.
    b.addEventListener('click', function (e) {
      if (e.detail === 0) press(name);
    });
    b.addEventListener('contextmenu', function (e) {
      e.preventDefault();
    });
  });

  // The typing field brings up a phone's keyboard; what is typed into it goes to the
  // game as keys. It keeps one space before the caret, so that a phone's keyboard, which
  // sends no key for its backspace, has something to delete.
  var typing = document.getElementById('typing');
  var Kept = ' ';
  function rest() {
    typing.value = Kept;
    if (document.activeElement === typing) typing.setSelectionRange(1, 1);
  }
  typing.addEventListener('input', function (e) {
    var kind = e.inputType || '';
    if (running && endedAt === null) {
      if (kind.indexOf('delete') === 0) {
        sendKey('Backspace', 'Backspace', 0);
      } else if (kind === 'insertLineBreak' || kind === 'insertParagraph') {
        sendKey('Enter', 'Enter', 0);
      } else {
        var text = e.data !== null && e.data !== undefined ? e.data : typing.value.slice(1);
        Array.from(text).forEach(function (ch) {
          sendKey('', ch, 0);
        });
      }
    }
    rest();
  });
  typing.addEventListener('focus', rest);
  rest();

  // ---- Gamepads --------------------------------------------------------------------
  //
  // The standard mapping's buttons as the window maps a game controller's: the d-pad and
  // the left stick are the arrows, repeating while held (only the direction pressed last
  // repeats), A and Start are ENTER, B and Back are ESC, X is SPACE.
  var PadButtons = { 0: 'ENTER', 9: 'ENTER', 1: 'ESC', 8: 'ESC', 2: 'SPACE' };
  var PadDirections = { 12: 0, 13: 1, 14: 2, 15: 3 };
  var DirectionNames = ['UP', 'DOWN', 'LEFT', 'RIGHT'];
  // The stick counts as pushed beyond the first share of its way, and as let go only
  // below the second: the window's 16000 and 12000 of 32767.
  var StickPushed = 16000 / 32767;
  var StickLetGo = 12000 / 32767;
  var pads = {}; // index -> { buttons: [...pressed], stick: bits, dpad: bits }
  var padKeys = new Repeater();
  var polling = false;

  function pollPads() {
    var list = navigator.getGamepads ? navigator.getGamepads() : [];
    var any = false;
    for (var i = 0; i < list.length; ++i) {
      var g = list[i];
      if (!g || !g.connected) continue;
      any = true;
      var was = pads[g.index] || { buttons: [], stick: 0, dpad: 0 };
      var now = { buttons: [], stick: was.stick, dpad: 0 };
      var standard = g.mapping === 'standard';
      g.buttons.forEach(function (b, n) {
        var down = typeof b === 'object' ? b.pressed : b > 0.5;
        now.buttons[n] = down;
        if (!standard) return;
        if (n in PadDirections) {
          if (down) now.dpad |= 1 << PadDirections[n];
        } else if (down && !was.buttons[n] && PadButtons[n]) {
          press(PadButtons[n]);
        }
      });
      if (standard && g.axes.length >= 2) {
        [[0, 2, 3], [1, 0, 1]].forEach(function (a) {
          var v = g.axes[a[0]];
          [[a[1], -v], [a[2], v]].forEach(function (d) {
            var bit = 1 << d[0];
            var is = was.stick & bit ? d[1] >= StickLetGo : d[1] > StickPushed;
            now.stick = is ? now.stick | bit : now.stick & ~bit;
          });
        });
      }
      var before = was.dpad | was.stick;
      var after = now.dpad | now.stick;
      var pressed = after & ~before;
      for (var d = 0; d < 4; ++d) {
        if (pressed & (1 << d)) {
          padKeys.hold(DirectionNames[d]);
          pressed = 0;
          break;
        }
      }
      // Letting go of the repeating direction stops the repeat, even while another is held.
      for (d = 0; d < 4; ++d) {
        if (padKeys.held === DirectionNames[d] && !(after & (1 << d))) padKeys.release();
      }
      pads[g.index] = now;
    }
    if (!any) {
      pads = {};
      padKeys.release();
      polling = false;
      return;
    }
    requestAnimationFrame(pollPads);
  }

  function startPolling() {
    if (polling) return;
    polling = true;
    requestAnimationFrame(pollPads);
  }
  window.addEventListener('gamepadconnected', startPolling);
  window.addEventListener('gamepaddisconnected', function (e) {
    if (e.gamepad) delete pads[e.gamepad.index];
    padKeys.release();
  });

  // ---- Read out ----------------------------------------------------------------------

  var said = document.getElementById('said');
  var chosen = document.getElementById('chosen');
  // What the screen says, for a screen reader: a text screen's rows as they change, the
  // play screen's score and time; the last line is the text that stands out, the chosen
  // item. Only the rows that changed are touched, so that only they are read out.
  function say(words, board) {
    var lines = words.split('\n');
    var marked = lines.pop();
    while (said.children.length > lines.length) said.lastChild.remove();
    lines.forEach(function (line, i) {
      var row = said.children[i];
      if (!row) row = said.appendChild(document.createElement('div'));
      if (row.textContent !== line) row.textContent = line;
    });
    said.setAttribute('data-board', board ? 'yes' : 'no');
    if (chosen.textContent !== marked) chosen.textContent = marked;
  }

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

  // ---- Recordings -----------------------------------------------------------------
  //
  // Every run is recorded into the page's memory from its start (web_host.h), in the
  // scripted console's script format, as the window's STAVREK_RECORD writes it. A
  // recording replays in the page when the address's fragment holds it: #replay= and the
  // recording compressed (deflate-raw) in base64url. A fragment never reaches a server.

  var RecordingPath = '/recording.txt';
  var ReplayPath = '/replay.txt';
  // A longer recording is no session the page replays, nor unpacks from a link.
  var LargestRecording = 4 * 1024 * 1024;

  // The session so far, up to its last key; empty before the first.
  function recording() {
    try {
      return FS.readFile(RecordingPath, { encoding: 'utf8' });
    } catch (e) {
      return '';
    }
  }

  function base64url(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 8192) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function pack(text) {
    var packed = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Response(packed).arrayBuffer().then(function (buffer) {
      return base64url(new Uint8Array(buffer));
    });
  }

  // The recording a fragment holds; rejects, saying why, when it holds none.
  function unpack(code) {
    var bytes;
    try {
      if (!/^[A-Za-z0-9_-]+$/.test(code)) throw new Error();
      var binary = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
      bytes = new Uint8Array(binary.length);
      for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    } catch (e) {
      return Promise.reject(new Error('it is not written as a recording is'));
    }
    var reader = new Blob([bytes]).stream()
      .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    var parts = [];
    var size = 0;
    function more() {
      return reader.read().then(function (part) {
        if (part.done) return new Blob(parts).text();
        size += part.value.length;
        if (size > LargestRecording) {
          reader.cancel();
          throw new Error('it unpacks to more than ' + LargestRecording / 1048576 + ' MiB');
        }
        parts.push(part.value);
        return more();
      });
    }
    return more().catch(function (error) {
      throw error.message ? error : new Error('it is damaged');
    });
  }

  function linkTo(code) {
    return location.origin + location.pathname + location.search + '#replay=' + code;
  }

  // The recording the address asks to replay, or null for a game of the player's own.
  function addressedReplay() {
    var given = /^#replay=(.*)$/.exec(location.hash);
    if (!given) return Promise.resolve(null);
    return unpack(given[1]).then(
      function (text) {
        tell('Replaying a recording on a folder of its own, which is not kept: ESC twice stops ' +
             'it.', 'good');
        return text;
      },
      function (error) {
        history.replaceState(null, '', location.pathname + location.search);
        tell('The recording in the address cannot be replayed (' + error.message + '): Stavrek ' +
             'starts as usual.');
        return null;
      }
    );
  }

  var recordings = 0;

  // The next of the numbered files stavrek-001.EXT on, counted in the storage under Key
  // across reloads, after Last, this page's own count.
  function numberedName(key, last, ext) {
    var n = last + 1;
    try {
      n = Math.max(n, (parseInt(localStorage.getItem(key), 10) || 0) + 1);
      localStorage.setItem(key, String(n));
    } catch (e) {
      // No storage for the count: this page's own files are numbered all the same.
    }
    return { n: n, name: 'stavrek-' + String(n).padStart(3, '0') + '.' + ext };
  }
  function downloadRecording() {
    var text = recording();
    if (!text) {
      tell('Nothing is recorded yet: the recording starts with the first key.');
      return;
    }
    var next = numberedName('stavrek-recordings', recordings, 'txt');
    recordings = next.n;
    var name = next.name;
    download(new Blob([text], { type: 'text/plain' }), name);
    tell('Recording saved: ' + name, 'good');
  }

  // A recording file chosen: the page starts again replaying it, from its address.
  function replayFile(file) {
    if (file.size > LargestRecording) {
      tell('Not replayed: ' + file.name + ' is larger than any recording the page replays.');
      return;
    }
    file.text().then(pack).then(
      function (code) {
        again('#replay=' + code);
      },
      function (error) {
        tell('Not replayed: ' + file.name + ' could not be read (' + error + ').');
      }
    );
  }

  function shareRecording() {
    var text = recording();
    if (!text) {
      tell('Nothing is recorded yet: the recording starts with the first key.');
      return;
    }
    pack(text).then(function (code) {
      var link = linkTo(code);
      var copied = navigator.clipboard ? navigator.clipboard.writeText(link) : Promise.reject();
      return copied.then(
        function () {
          tell('A link that replays this session is copied.', 'good');
        },
        function () {
          tell('The link could not be copied; here it is: ' + link, 'good');
        }
      );
    });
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
        again.plain();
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
    var next = numberedName('stavrek-pictures', pictures, 'png');
    pictures = next.n;
    if (running) Module._stavrek_show_now();
    var name = next.name;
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
    b.addEventListener('click', function (e) {
      speaker.start();
      action();
      // Clicked, it gives the focus back; pressed from the keyboard, the focus stays where
      // the keyboard brought it.
      if (e.detail !== 0) b.blur();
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
  button('download', downloadRecording);
  button('share', shareRecording);
  var replayChooser = document.getElementById('replay-chooser');
  button('replay', function () {
    replayChooser.click();
  });
  replayChooser.addEventListener('change', function () {
    if (replayChooser.files.length) replayFile(replayChooser.files[0]);
    replayChooser.value = '';
  });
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
        tell(error.message + ' Stavrek starts again once its files are kept.');
      }
    );
  }

  // The address without a replay in it.
  again.plain = function () {
    if (location.hash) history.replaceState(null, '', location.pathname + location.search);
  };

  window.stavrek = {
    ready: ready,
    // The session so far as a recording (the window's STAVREK_RECORD), up to its last key.
    recording: recording,
    // Resolves to a link that replays the session so far.
    link: function () {
      return pack(recording()).then(linkTo);
    },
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
    addressedReplay: addressedReplay,
    replayPath: ReplayPath,
    show: show,
    say: say,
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
// The program starts once its folder is read, or, for a replay the address holds, on a
// folder of its own with the recording beside it.
Module.preRun = (Module.preRun || []).concat(function () {
  addRunDependency('stavrek-files');
  var started = function () {
    removeRunDependency('stavrek-files');
  };
  StavrekPage.addressedReplay().then(function (text) {
    if (text === null) {
      StavrekFiles.start(started);
      return;
    }
    StavrekFiles.startApart(function () {
      FS.writeFile(StavrekPage.replayPath, text);
      started();
    });
  });
});
// The page's files kept for playing without a network, each version's all together
// (web/sw.js). Only where the browser allows a worker: a site of https, or this machine.
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  // A build that took over from another while this page ran is the next start's.
  var keptBefore = navigator.serviceWorker.controller;
  navigator.serviceWorker.addEventListener('controllerchange', function () {
    if (keptBefore) {
      StavrekPage.note('A new version of Stavrek is ready: it comes with the next start.');
    }
    keptBefore = navigator.serviceWorker.controller;
  });
  navigator.serviceWorker.register('sw.js').catch(function () {});
}
Module.onAbort = function (what) {
  StavrekPage.fail(what);
};
