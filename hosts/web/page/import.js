// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Importing the player's files.
(function (P) {
  // A file comes in only when the game would read it as what it is, and after the player
  // has said to replace the file it takes the place of: a damaged table would be set aside
  // and the player's table replaced by the default one, a damaged saved game would be no
  // game at all.

  // Why the game could not take Bytes as a file of Kind (0 a table, 1 a saved game), in
  // its own words (shell/page_main.cpp); null when it can.
  function faultOf(kind, bytes) {
    HEAPU8.set(bytes, Module._stavrek_import_room());
    return UTF8ToString(Module._stavrek_import_fault(kind, bytes.length)) || null;
  }

  var Kinds = [
    {
      pattern: /\.hsc$/i,
      name: 'STAVREK.HSC',
      what: 'high-score table',
      kind: 0,
    },
    {
      pattern: /\.stv$/i,
      name: 'STATE.STV',
      what: 'saved game',
      kind: 1,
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
      if (f.size > Module._stavrek_import_largest(kind.kind)) {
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
          var fault = faultOf(t.kind.kind, bytes);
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
