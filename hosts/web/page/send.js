// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Send: the chosen run's recording to the site's shared Hall of Fame (stavrek-server,
// docs/hall.md), which replays it and answers with the entries its replay made, or why it
// made none. The site names its Hall in the page's stavrek-hall meta tag, filled in when
// the page is built; without one there is no button. Nothing is sent but on the click.
(function (P) {
  var meta = document.querySelector('meta[name="stavrek-hall"]');
  var target = null;
  try {
    if (meta && meta.content.trim()) {
      // As stavrek --send takes its URL: the Hall's address, or its /api/runs itself.
      target = new URL(meta.content.trim(), location.href);
      target.search = target.hash = '';
      if (!/\/api\/runs$/.test(target.pathname)) {
        target.pathname = target.pathname.replace(/\/?$/, '/api/runs');
      }
    }
  } catch (e) {
    target = null;
  }
  var button = document.getElementById('send');
  var sending = false;

  function update() {
    button.hidden = !target || !P.runs.chosen().ranked;
  }
  P.runs.onChange(update);

  function ordinal(n) {
    var tens = n % 100;
    var unit = n % 10;
    var suffix = tens >= 11 && tens <= 13 ? 'th' : ['th', 'st', 'nd', 'rd'][unit] || 'th';
    return n + suffix;
  }

  function clock(seconds) {
    function two(n) {
      return String(n).padStart(2, '0');
    }
    return two(Math.floor(seconds / 60)) + ':' + two(seconds % 60);
  }

  // What came back, in the player's words: the entries and their places, or the reason.
  function words(status, answer) {
    if (answer && Array.isArray(answer.runs) && (status === 200 || status === 201)) {
      var runs = answer.runs.map(function (run) {
        return run.name + ', ' + run.score + ' at level ' + run.level + ' in ' + clock(run.time) +
               ', is ' + ordinal(run.place);
      });
      return (status === 201 ? 'Entered in the shared Hall of Fame: '
                             : 'Already in the shared Hall of Fame: ') + runs.join('; ') + '.';
    }
    if (answer && typeof answer.error === 'string') {
      return 'The shared Hall of Fame did not enter it: ' + answer.error + '.';
    }
    return 'The shared Hall of Fame did not enter it: it answered HTTP ' + status + '.';
  }

  function send() {
    var run = P.runs.chosen();
    if (sending || !target || !run.text) return;
    sending = true;
    button.disabled = true;
    P.tell('Sending the recording to the shared Hall of Fame...', 'good');
    // A POST, which the service worker leaves alone and no cache keeps.
    fetch(target.href, {
      method: 'POST',
      body: run.text,
      headers: { 'Content-Type': 'text/plain' },
      cache: 'no-store',
      credentials: 'omit',
      referrerPolicy: 'no-referrer',
    })
      .then(function (response) {
        return response.json().then(
          function (answer) {
            return [response.status, answer];
          },
          function () {
            return [response.status, null];
          }
        );
      })
      .then(
        function (got) {
          var entered = got[0] === 200 || got[0] === 201;
          P.tell(words(got[0], got[1]), entered ? 'good' : '');
        },
        function () {
          P.tell('Not sent: the shared Hall of Fame at ' + target.host + ' could not be reached.');
        }
      )
      .then(function () {
        sending = false;
        button.disabled = false;
      });
  }

  P.sendRecording = send;
})(StavrekPage);
