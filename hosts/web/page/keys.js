// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The keyboard's keys for the program, and the page's own keys (its buttons, the touch
// pad, the gamepad) as the keys they stand for.
(function (P) {
  var taken = {}; // codes of keys that went to the program, so that their release does too

  function modifiers(e) {
    return (
      (e.shiftKey ? 1 : 0) |
      (e.ctrlKey ? 2 : 0) |
      (e.altKey ? 4 : 0) |
      (e.getModifierState && e.getModifierState('AltGraph') ? 8 : 0)
    );
  }

  // A key for the program, as a KeyboardEvent's code and key name it, and the moment it
  // came (an event's timeStamp; now when not given): what became of it (web_host.h's
  // KeyTaken). Not through ccall, which takes the program's sleep for an asynchronous call
  // of its own.
  function sendKey(code, key, mods, came) {
    var text = Module._stavrek_key_text();
    stringToUTF8(code || '', text, 64);
    stringToUTF8(key || '', text + 64, 64);
    var now = performance.now();
    var at = typeof came === 'number' && came > 0 && came <= now ? came : now;
    var what = Module._stavrek_key(text, text + 64, mods, at);
    if (what !== 0) P.wakeForKey();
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
    if (P.endedAt !== null) {
      if (performance.now() - P.endedAt > 500) P.again();
      return;
    }
    if (!P.running) return;
    var k = Named[name];
    if (sendKey(k[0], k[1], k[2]) === 2) P.fullscreen();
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
    return document.activeElement === P.canvas;
  };

  // Whether a key belongs to the page rather than the game: Tab moves between the page's
  // controls but while the canvas has the focus, and a button with the focus takes ENTER
  // and SPACE, so that the keyboard reaches and presses every button.
  function pagesKey(e) {
    var on = document.activeElement;
    if (e.key === 'Tab') return !canvasFocused();
    // ESC in the import's question answers it (hosts/web/page/import.js).
    if (e.key === 'Escape' && on && on.closest && on.closest('#ask')) return true;
    if (on && on.tagName === 'BUTTON') return e.key === 'Enter' || e.key === ' ';
    // What the typing field gets as text (a phone's keyboard) it hands on itself.
    if (on && on.id === 'typing') return e.key === 'Unidentified' || e.key === 'Process';
    return false;
  }

  window.addEventListener(
    'keydown',
    function (e) {
      if (pagesKey(e)) return;
      if (P.endedAt !== null) {
        // Any key of the game's starts it again, but the one that ended it, held down or
        // pressed twice in a hurry; the browser keeps its shortcuts and function keys.
        if (e.ctrlKey || e.altKey || e.metaKey) return;
        if (/^(F\d+|Shift|Control|Alt|Meta|OS)$/.test(e.key)) return;
        e.preventDefault();
        if (!e.repeat && performance.now() - P.endedAt > 500) P.again();
        return;
      }
      if (!P.running) return;
      // F12, the native window's picture key, where the browser lets the page have it.
      if (e.key === 'F12' && !modifiers(e)) {
        e.preventDefault();
        if (!e.repeat) P.picture();
        return;
      }
      // The page's own keys, which the game never gets: the board read out.
      var reading = e.altKey && e.shiftKey && !e.ctrlKey && !e.metaKey &&
        { KeyR: 'row', KeyC: 'column', KeyB: 'board' }[e.code];
      if (reading) {
        e.preventDefault();
        if (!e.repeat) P.read(reading);
        return;
      }
      var what = sendKey(e.code, e.key, modifiers(e), e.timeStamp);
      if (what === 0) return;
      e.preventDefault();
      taken[e.code] = true;
      if (what === 2) P.fullscreen();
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
      P.speaker.start();
    }, true);
  });
  document.getElementById('box').addEventListener('pointerdown', function () {
    if (P.endedAt !== null) P.again();
  });

  P.sendKey = sendKey;
  P.press = press;
  P.Repeater = Repeater;
})(StavrekPage);
