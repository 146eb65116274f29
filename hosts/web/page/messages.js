// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the page tells the player: a message under the screen, and a note beside it.
(function (P) {
  var status = document.getElementById('status');

  // A message in the page: red for what went wrong, green-grey for news.
  function tell(text, kind) {
    status.textContent = text;
    status.className = kind || '';
  }

  function note(text) {
    document.getElementById('note').textContent = text;
  }

  P.tell = tell;
  P.note = note;
})(StavrekPage);
