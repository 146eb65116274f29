// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the screen says, for a screen reader.
(function (P) {
  var said = document.getElementById('said');
  var chosen = document.getElementById('chosen');
  var asked = document.getElementById('asked');

  // The tile kinds by their looks, the empty cell as such.
  var Tiles = { ' ': 'empty', a: 'square', b: 'columns', c: 'sparkles', d: 'stripes', e: 'cross' };
  var Rows = 10;
  var Columns = 16;

  function tileName(code) {
    return Tiles[code] || 'unknown';
  }

  // Shows Lines, one element a line, touching only those that changed so that only they
  // are read out.
  function show(lines) {
    while (said.children.length > lines.length) said.lastChild.remove();
    lines.forEach(function (line, i) {
      var row = said.children[i];
      if (!row) row = said.appendChild(document.createElement('div'));
      if (row.textContent !== line) row.textContent = line;
    });
  }

  // ---- Text screens ----------------------------------------------------------------

  // Box-drawing characters, which readers spell out one by one.
  var Frame = /[\u2500-\u257f]/;
  var FrameOnly = /^[\s\u2500-\u257f]*$/;

  // A text screen's rows without their frames: a row of frame alone is left out, one
  // divided by frame into cells is read as the cells; the Hall of Fame is read as a table
  // of place, name, level, time and score, the Options' strip as the levels to choose.
  function textRows(lines) {
    var out = [];
    var table = false;
    var place = 0;
    lines.forEach(function (line) {
      if (FrameOnly.test(line)) return;
      if (/^\s*Score\s+Name\s+Level\s+Time\s*$/.test(line)) {
        table = true;
        out.push('The Hall of Fame: place, name, level, time, score');
        return;
      }
      if (Frame.test(line)) {
        var cells = line.split(/[\u2500-\u257f]+/).map(function (cell) {
          return cell.trim();
        }).filter(function (cell) {
          return cell !== '';
        });
        if (table && cells.length === 4) {
          ++place;
          out.push('Place ' + place + ': ' + cells[1] + ', level ' + cells[2] + ', time ' +
                   (cells[3] === '..:..' ? 'none' : cells[3]) + ', score ' + cells[0]);
          return;
        }
        out.push(cells.join(', '));
        return;
      }
      var levels = line.match(/Level \d \d\/\d/g);
      if (levels && levels.length > 1) {
        out.push('Levels, tile kinds/tiles in a row to clear: ' + levels.join(', '));
        return;
      }
      out.push(line);
    });
    return out;
  }

  // ---- The play screen -------------------------------------------------------------

  // What was last said of the play screen, to tell what changed.
  var play = null;

  // The game's own account of the play screen (shell/page_main.cpp).
  function playFacts() {
    var f = UTF8ToString(Module._stavrek_play_facts()).split('\n');
    return {
      score: f[0],
      clock: f[1] === '..:..' ? '00:00' : f[1],
      countdown: f[2],
      x: +f[3],
      y: +f[4],
      standing: f[5] === '1',
      tiles: f[6].split(''),
      shown: f[7],
      board: f[8],
    };
  }

  function tilesOf(board) {
    return board.replace(/ /g, '').length;
  }

  function blockWords(f) {
    return 'Block at column ' + f.x + ', row ' + f.y + ', ' +
      (f.standing ? 'standing' : 'lying') + ': ' + f.tiles.map(tileName).join(', ');
  }

  // The play screen as the game holds it: the score and time, as the status line shows
  // them, with each change of the score, each block put down and each new minute; the
  // block's place, its lie and its tiles with each move and cycle; what the last block
  // put down cleared and scored; and the block timer's last five seconds.
  function sayPlay() {
    var f = playFacts();
    if (!f.score || !f.clock) return; // the status line is not written yet
    var last = play;
    play = {
      facts: f,
      putDowns: last ? last.putDowns : 0,
      putDown: last ? last.putDown : '',
      status: last ? last.status : '',
      minute: last ? last.minute : '',
    };
    // A block put down changes the board, or, clearing just its own tiles, the score.
    if (last && (f.board !== last.facts.board || +f.score > +last.facts.score)) {
      var before = tilesOf(last.facts.board), now = tilesOf(f.board);
      var points = +f.score - +last.facts.score;
      if (now <= before + 3 && points >= 0) {
        ++play.putDowns;
        var cleared = before + 3 - now;
        play.putDown = 'Block ' + play.putDowns + ' put down: ' +
          (cleared ? cleared + ' tiles cleared, ' + points + ' points' : 'nothing cleared');
      } else {
        play.putDown = 'Another board: ' + now + ' tiles on it';
      }
    }
    var minute = f.clock.slice(0, -3);
    if (!last || f.score !== last.facts.score || f.board !== last.facts.board ||
        minute !== last.minute) {
      play.status = 'Score ' + f.score + ', time ' + f.clock;
      play.minute = minute;
    }
    var lines = [play.status, blockWords(f)];
    if (play.putDown) lines.push(play.putDown);
    if (f.countdown && +f.countdown <= 5) lines.push('Block timer: ' + +f.countdown);
    show(lines);
  }

  // ---- On request: the row, the column, the board ------------------------------------

  // The cells of Cells (a string of tile codes, Start the number of the first), each by
  // its tile, a run of empty cells together.
  function cellWords(cells, start) {
    var parts = [];
    for (var i = 0; i < cells.length; ) {
      var j = i;
      while (j + 1 < cells.length && cells[j + 1] === ' ' && cells[i] === ' ') ++j;
      var name = tileName(cells[i]);
      parts.push((j > i ? start + i + ' to ' + (start + j) : String(start + i)) + ' ' + name);
      i = j + 1;
    }
    return parts.join(', ');
  }

  function rowOf(board, row) {
    return board.substr((row - 1) * Columns, Columns);
  }

  function columnOf(board, column) {
    var cells = '';
    for (var row = 1; row <= Rows; ++row) cells += board[(row - 1) * Columns + column - 1];
    return cells;
  }

  // What the player asks to hear: 'row' and 'column' through the block's first tile, or
  // the whole 'board', with the block on it.
  function read(what) {
    var words;
    if (!play || said.getAttribute('data-board') !== 'yes') {
      words = 'There is no board: no game is being played.';
    } else {
      var f = playFacts();
      if (what === 'row') {
        words = 'Row ' + f.y + ': ' + cellWords(rowOf(f.shown, f.y), 1);
      } else if (what === 'column') {
        words = 'Column ' + f.x + ': ' + cellWords(columnOf(f.shown, f.x), 1);
      } else {
        var rows = [];
        for (var row = 1; row <= Rows; ++row) {
          rows.push('Row ' + row + ': ' + cellWords(rowOf(f.shown, row), 1));
        }
        words = 'The board, columns 1 to 16. ' + rows.join('. ');
      }
    }
    // The same words asked for again are read again.
    asked.textContent = '';
    setTimeout(function () {
      asked.textContent = words;
    }, 50);
    return words;
  }

  // What the screen says, for a screen reader: a text screen's rows as they change, the
  // play screen as the game tells it; the last line of a text screen's words is the text
  // that stands out, the chosen item.
  function say(words, board) {
    said.setAttribute('data-board', board ? 'yes' : 'no');
    if (board) {
      sayPlay();
      return;
    }
    play = null;
    var lines = words.split('\n');
    var marked = lines.pop();
    show(textRows(lines));
    if (chosen.textContent !== marked) chosen.textContent = marked;
  }

  P.say = say;
  P.read = read;
})(StavrekPage);
