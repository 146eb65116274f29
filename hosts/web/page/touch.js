// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The game's keys on the page, for touch: the pad of keys and the typing field.
(function (P) {
  var touchKeys = new P.Repeater();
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
      if (e.detail === 0) P.press(name);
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
    if (P.running && P.endedAt === null) {
      if (kind.indexOf('delete') === 0) {
        P.sendKey('Backspace', 'Backspace', 0);
      } else if (kind === 'insertLineBreak' || kind === 'insertParagraph') {
        P.sendKey('Enter', 'Enter', 0);
      } else {
        var text = e.data !== null && e.data !== undefined ? e.data : typing.value.slice(1);
        Array.from(text).forEach(function (ch) {
          P.sendKey('', ch, 0);
        });
      }
    }
    rest();
  });
  typing.addEventListener('focus', rest);
  rest();
})(StavrekPage);
