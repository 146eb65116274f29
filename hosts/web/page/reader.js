// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the screen says, for a screen reader.
(function (P) {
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

  P.say = say;
})(StavrekPage);
