// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program's screen on the canvas, and the canvas in fullscreen.
(function (P) {
  var canvas = document.getElementById('screen');
  // Desynchronized: the canvas reaches the screen without waiting for the rest of the page,
  // which halves what each drawn frame costs a browser drawing without a graphics card.
  var context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  var shown = false;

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
      P.started();
    }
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

  P.canvas = canvas;
  P.show = show;
  P.fullscreen = fullscreen;
})(StavrekPage);
