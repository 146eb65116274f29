// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The PC speaker through Web Audio.
(function (P) {
  // A square wave whose frequency and level change at the moments the program made them,
  // mapped onto the audio clock. The mapping moves only while the speaker is silent, so
  // every tone keeps its exact length.
  var speaker = {
    audio: null,
    wave: null,
    level: null,
    offset: 0,
    sounding: false,
    last: 0,
    idle: null,
    // Browsers let sound start only after the player has pressed a key or clicked.
    start: function () {
      if (this.audio) return;
      // Made outside the player's doing, the audio would stay mute with a warning.
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      var Audio = window.AudioContext || window.webkitAudioContext;
      if (!Audio) return;
      this.audio = new Audio({ latencyHint: 'interactive' });
      this.wave = this.audio.createOscillator();
      this.wave.type = 'square';
      this.level = this.audio.createGain();
      this.level.gain.value = 0;
      this.wave.connect(this.level).connect(this.audio.destination);
      this.wave.start();
      this.rest();
    },
    change: function (atMs, hz) {
      var audio = this.audio;
      if (!audio) return;
      var now = audio.currentTime;
      // A change made now must still find the audio ahead of it, by a little more than
      // the main thread's unsteady timing.
      var needed = now + 0.03 - atMs / 1000;
      if (!this.sounding) {
        this.offset = needed > this.offset ? needed : this.offset - (this.offset - needed) / 256;
      }
      var at = Math.max(atMs / 1000 + this.offset, now, this.last);
      this.last = at;
      // Tones above what anyone hears stay silent rather than alias.
      var on = hz > 0 && hz <= 20000;
      if (on) this.wave.frequency.setValueAtTime(hz, at);
      this.level.gain.setValueAtTime(on ? 0.12 : 0, at);
      this.sounding = on;
      if (on) {
        if (this.idle !== null) clearTimeout(this.idle);
        this.idle = null;
        if (audio.state === 'suspended') audio.resume();
      } else {
        this.rest();
      }
    },
    // A silent speaker lets the audio stop after a while, so that it costs nothing.
    rest: function () {
      var self = this;
      if (this.idle !== null) clearTimeout(this.idle);
      this.idle = setTimeout(function () {
        self.idle = null;
        if (!self.sounding && self.audio.state === 'running') self.audio.suspend();
      }, 2000);
    },
  };

  P.speaker = speaker;
})(StavrekPage);
