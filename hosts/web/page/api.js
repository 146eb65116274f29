// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's interface for scripts and its tests: window.stavrek.
(function (P) {
  window.stavrek = {
    ready: P.ready,
    // The session so far as a recording (the window's STAVREK_RECORD), up to its last key.
    recording: P.recording,
    // Every run's recording of the visit (this tab since it opened), this run's last.
    recordings: P.runs.all,
    // Resolves to a link that replays the session so far.
    link: function () {
      return P.pack(P.recording()).then(P.linkTo);
    },
    readyAt: null,
    status: null,
    // The data folder's files as the program sees them, by name, as byte arrays.
    files: function () {
      var out = {};
      var local = StavrekFiles.local();
      Object.keys(local).forEach(function (name) {
        out[name] = local[name].bytes;
      });
      return out;
    },
    // The stored files: { folder, replaced } by name.
    stored: StavrekFiles.stored,
    // Resolves to true once every change made so far, the last rename included, is stored;
    // rejects, saying what was not kept, when storing failed.
    kept: function kept() {
      return P.quiet()
        .then(StavrekFiles.store)
        .then(function () {
          return StavrekFiles.pending() ? kept() : true;
        });
    },
  };
})(StavrekPage);
