// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's buttons.
(function (P) {
  function button(id, action) {
    var b = document.getElementById(id);
    // A button never keeps the focus, so that ENTER and SPACE stay the game's.
    b.addEventListener('mousedown', function (e) {
      e.preventDefault();
    });
    b.addEventListener('click', function (e) {
      P.speaker.start();
      action();
      // Clicked, it gives the focus back; pressed from the keyboard, the focus stays where
      // the keyboard brought it.
      if (e.detail !== 0) b.blur();
    });
  }

  button('break', function () {
    if (!P.running) return;
    Module._stavrek_break();
    P.wakeForKey();
  });
  button('picture', P.picture);
  button('fullscreen', P.fullscreen);
  button('export', P.exportFiles);
  var chooser = document.getElementById('chooser');
  button('import', function () {
    chooser.click();
  });
  chooser.addEventListener('change', function () {
    if (chooser.files.length) P.importFiles(chooser.files);
    chooser.value = '';
  });
  button('replace', P.confirmImport);
  button('download', P.downloadRecording);
  button('share', P.shareRecording);
  button('run', P.nextRun);
  button('send', P.sendRecording);
  ['row', 'column', 'board'].forEach(function (what) {
    button('read-' + what, function () {
      P.read(what);
    });
  });
  var replayChooser = document.getElementById('replay-chooser');
  button('replay', function () {
    replayChooser.click();
  });
  replayChooser.addEventListener('change', function () {
    if (replayChooser.files.length) P.replayFile(replayChooser.files[0]);
    replayChooser.value = '';
  });
  button('keep', function () {
    P.refuse("Stavrek's own files are kept");
  });
})(StavrekPage);
