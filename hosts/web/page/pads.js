// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Gamepads as the game's keys.
(function (P) {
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
  var padKeys = new P.Repeater();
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
          P.press(PadButtons[n]);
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
      scheduleListening();
      return;
    }
    requestAnimationFrame(pollPads);
  }

  function startPolling() {
    if (polling) return;
    polling = true;
    requestAnimationFrame(pollPads);
  }

  function disconnected(e) {
    if (e.gamepad) delete pads[e.gamepad.index];
    padKeys.release();
  }

  // Chromium looks for controllers, at about half a point of a core in the browser's own
  // process, for as long as a page listens for them or has asked for them. So while no
  // controller is known the page listens ListenMs of every CycleMs, a controller plugged
  // in later being found by its buttons pressed then (as a browser finds any controller
  // only once a button is pressed on it), and while one is, all the time.
  var ListenMs = 500;
  var CycleMs = 5000;
  var listening = false;
  var cycle = null;

  function listen(on) {
    if (on === listening) return;
    listening = on;
    var change = on ? window.addEventListener : window.removeEventListener;
    change.call(window, 'gamepadconnected', startPolling);
    change.call(window, 'gamepaddisconnected', disconnected);
  }

  function scheduleListening() {
    if (cycle !== null) clearTimeout(cycle);
    listen(true);
    cycle = setTimeout(function () {
      cycle = null;
      if (polling) return;
      listen(false);
      cycle = setTimeout(scheduleListening, CycleMs - ListenMs);
    }, ListenMs);
  }
  scheduleListening();
})(StavrekPage);
