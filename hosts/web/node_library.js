// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The scripted console's png dump under node (and the icon, drawn at build time), encoded with node's own zlib: the web build
// has no libpng. Only encoded here: the program writes the file itself, as every host's
// own file is written, never through a link.
var StavrekPng = {
  $stavrekPng: null,
  stavrek_encode_png__deps: ['$stavrekPng'],
  // Channels is 3 for RGB, 4 for RGBA (the icon's, under tools/draw_icon.cpp).
  stavrek_encode_png: function (rgb, width, height, channels) {
    var zlib = require('zlib');
    var row = width * channels;
    // Every row unfiltered: a filter byte of 0, then its pixels.
    var raw = Buffer.alloc((row + 1) * height);
    for (var y = 0; y < height; ++y) {
      raw.set(HEAPU8.subarray(rgb + y * row, rgb + (y + 1) * row), y * (row + 1) + 1);
    }
    var crcTable = [];
    for (var n = 0; n < 256; ++n) {
      var c = n;
      for (var k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
    function chunk(type, data) {
      var head = Buffer.alloc(8);
      head.writeUInt32BE(data.length, 0);
      head.write(type, 4, 'latin1');
      var crc = 0xffffffff;
      var body = Buffer.concat([head.subarray(4), data]);
      for (var i = 0; i < body.length; ++i) crc = crcTable[(crc ^ body[i]) & 0xff] ^ (crc >>> 8);
      var tail = Buffer.alloc(4);
      tail.writeUInt32BE((crc ^ 0xffffffff) >>> 0, 0);
      return Buffer.concat([head, data, tail]);
    }
    var header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8; // bits a sample
    header[9] = channels === 4 ? 6 : 2; // RGBA or RGB
    var png = Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header),
      chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
      chunk('IEND', Buffer.alloc(0)),
    ]);
    stavrekPng = png;
    return png.length;
  },
  stavrek_take_png__deps: ['$stavrekPng'],
  stavrek_take_png: function (into) {
    HEAPU8.set(stavrekPng, into);
    stavrekPng = null;
  },
};
mergeInto(LibraryManager.library, StavrekPng);
