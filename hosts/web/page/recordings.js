// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Recordings: the session so far, its download, a link that replays it, and a replay.
(function (P) {
  // Every run is recorded into the page's memory from its start (web_host.h), in the
  // scripted console's script format, as the window's STAVREK_RECORD writes it. A
  // recording replays in the page when the address's fragment holds it: #replay= and the
  // recording compressed (deflate-raw) in base64url. A fragment never reaches a server.

  var RecordingPath = '/recording.txt';
  var ReplayPath = '/replay.txt';
  // A longer recording is no session the page replays, nor unpacks from a link.
  var LargestRecording = 4 * 1024 * 1024;

  // This run's session so far, up to its last key; empty before the first. Download and
  // Share take the chosen run's (runs.js).
  function recording() {
    try {
      return FS.readFile(RecordingPath, { encoding: 'utf8' });
    } catch (e) {
      return '';
    }
  }

  function base64url(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 8192) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function pack(text) {
    var packed = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Response(packed).arrayBuffer().then(function (buffer) {
      return base64url(new Uint8Array(buffer));
    });
  }

  // The recording a fragment holds; rejects, saying why, when it holds none.
  function unpack(code) {
    var bytes;
    try {
      if (!/^[A-Za-z0-9_-]+$/.test(code)) throw new Error();
      var binary = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
      bytes = new Uint8Array(binary.length);
      for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    } catch (e) {
      return Promise.reject(new Error('it is not written as a recording is'));
    }
    var reader = new Blob([bytes]).stream()
      .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    var parts = [];
    var size = 0;
    function more() {
      return reader.read().then(function (part) {
        if (part.done) return new Blob(parts).text();
        size += part.value.length;
        if (size > LargestRecording) {
          reader.cancel();
          throw new Error('it unpacks to more than ' + LargestRecording / 1048576 + ' MiB');
        }
        parts.push(part.value);
        return more();
      });
    }
    return more().catch(function (error) {
      throw error.message ? error : new Error('it is damaged');
    });
  }

  function linkTo(code) {
    return location.origin + location.pathname + location.search + '#replay=' + code;
  }

  // The recording the address asks to replay, or null for a game of the player's own.
  function addressedReplay() {
    var given = /^#replay=(.*)$/.exec(location.hash);
    if (!given) return Promise.resolve(null);
    return unpack(given[1]).then(
      function (text) {
        P.tell('Replaying a recording on a folder of its own, which is not kept: ESC twice stops ' +
             'it.', 'good');
        return text;
      },
      function (error) {
        history.replaceState(null, '', location.pathname + location.search);
        P.tell('The recording in the address cannot be replayed (' + error.message + '): Stavrek ' +
             'starts as usual.');
        return null;
      }
    );
  }

  var recordings = 0;

  function downloadRecording() {
    var text = P.runs.chosen().text;
    if (!text) {
      P.tell('Nothing is recorded yet: the recording starts with the first key.');
      return;
    }
    var next = P.numberedName('stavrek-recordings', recordings, 'txt');
    recordings = next.n;
    var name = next.name;
    P.download(new Blob([text], { type: 'text/plain' }), name);
    P.tell('Recording saved: ' + name, 'good');
  }

  // A recording file chosen: the page starts again replaying it, from its address.
  function replayFile(file) {
    if (file.size > LargestRecording) {
      P.tell('Not replayed: ' + file.name + ' is larger than any recording the page replays.');
      return;
    }
    file.text().then(pack).then(
      function (code) {
        P.again('#replay=' + code);
      },
      function (error) {
        P.tell('Not replayed: ' + file.name + ' could not be read (' + error + ').');
      }
    );
  }

  function shareRecording() {
    var text = P.runs.chosen().text;
    if (!text) {
      P.tell('Nothing is recorded yet: the recording starts with the first key.');
      return;
    }
    pack(text).then(function (code) {
      var link = linkTo(code);
      var copied = navigator.clipboard ? navigator.clipboard.writeText(link) : Promise.reject();
      return copied.then(
        function () {
          P.tell('A link that replays this session is copied.', 'good');
        },
        function () {
          P.tell('The link could not be copied; here it is: ' + link, 'good');
        }
      );
    });
  }

  P.recording = recording;
  P.pack = pack;
  P.linkTo = linkTo;
  P.addressedReplay = addressedReplay;
  P.replayPath = ReplayPath;
  P.downloadRecording = downloadRecording;
  P.replayFile = replayFile;
  P.shareRecording = shareRecording;
})(StavrekPage);
