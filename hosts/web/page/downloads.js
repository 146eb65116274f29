// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the page hands the player as files: the data folder's, and the screen's picture,
// each a download under a name of its own.
(function (P) {
  var FileNames = ['STAVREK.HSC', 'STATE.STV'];

  function download(blob, name) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () {
      URL.revokeObjectURL(link.href);
    }, 10000);
  }

  function downloadBytes(bytes, name) {
    download(new Blob([bytes], { type: 'application/octet-stream' }), name);
  }

  // The two files as stored, and those the last import replaced; the tab's own copy when
  // the storage cannot be read.
  function exportFiles() {
    StavrekFiles.stored().then(
      function (stored) {
        var any = false;
        FileNames.forEach(function (name) {
          if (stored.folder[name]) {
            downloadBytes(stored.folder[name], name);
            any = true;
          }
        });
        Object.keys(stored.replaced).forEach(function (name) {
          downloadBytes(stored.replaced[name], name.replace('.', '-replaced.'));
          any = true;
        });
        if (!any) P.tell('There are no files to export yet.');
      },
      function () {
        var local = StavrekFiles.local();
        var any = false;
        FileNames.forEach(function (name) {
          if (local[name]) {
            downloadBytes(local[name].bytes, name);
            any = true;
          }
        });
        P.tell(any ? "The browser's storage could not be read: these are the page's copies."
                 : 'There are no files to export.');
      }
    );
  }

  // The next of the numbered files stavrek-001.EXT on, counted in the storage under Key
  // across reloads, after Last, this page's own count.
  function numberedName(key, last, ext) {
    var n = last + 1;
    try {
      n = Math.max(n, (parseInt(localStorage.getItem(key), 10) || 0) + 1);
      localStorage.setItem(key, String(n));
    } catch (e) {
      // No storage for the count: this page's own files are numbered all the same.
    }
    return { n: n, name: 'stavrek-' + String(n).padStart(3, '0') + '.' + ext };
  }

  // The screen as a PNG picture, stavrek-001.png and on, as the native window's F12 saves.
  var pictures = 0;
  function picture() {
    var next = numberedName('stavrek-pictures', pictures, 'png');
    pictures = next.n;
    if (P.running) Module._stavrek_show_now();
    var name = next.name;
    P.canvas.toBlob(function (blob) {
      if (blob) {
        download(blob, name);
        P.tell('Picture saved: ' + name, 'good');
      } else {
        P.tell('Picture not saved: the browser could not make it.');
      }
    }, 'image/png');
  }

  P.download = download;
  P.numberedName = numberedName;
  P.exportFiles = exportFiles;
  P.picture = picture;
})(StavrekPage);
