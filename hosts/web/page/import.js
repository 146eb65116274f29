// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Importing the player's files.
(function (P) {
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
  var focusBefore = null; // where the focus was before the question took it

  // The question is a dialog: it takes the focus, on its answer that changes nothing, so
  // that a screen reader announces it; answered, the focus goes back where it was.
  function openQuestion() {
    focusBefore = document.activeElement;
    asking.hidden = false;
    document.getElementById('keep').focus();
  }

  function closeQuestion() {
    var open = !asking.hidden;
    asking.hidden = true;
    if (!open) return;
    var back = focusBefore;
    focusBefore = null;
    if (back && back !== document.body && document.contains(back)) back.focus();
  }

  // ESC in the dialog is its answer that changes nothing, not the game's.
  asking.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    refuse("Stavrek's own files are kept");
  });

  function refuse(why) {
    offered = null;
    closeQuestion();
    P.tell('Not imported: ' + why + '. Nothing was changed.');
  }

  // Checks the chosen files, then asks the player before anything is replaced.
  function importFiles(list) {
    P.tell('');
    closeQuestion();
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
        P.tell('');
        openQuestion();
      },
      function (error) {
        refuse('the file could not be read (' + error + ')');
      }
    );
  }

  function confirmImport() {
    var files = offered;
    offered = null;
    closeQuestion();
    if (!files) return;
    P.tell('Importing...', 'good');
    StavrekFiles.replace(files).then(
      function () {
        P.again.plain();
        location.reload();
      },
      function (error) {
        P.tell('Not imported: ' + error.message + ' Nothing was changed.');
      }
    );
  }

  P.importFiles = importFiles;
  P.confirmImport = confirmImport;
  P.refuse = refuse;
})(StavrekPage);
