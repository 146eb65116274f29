// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The scripted console under node takes its settings (STAVREK_SCRIPT, STAVREK_CLOCK,
// STAVREK_TONES) from node's environment, as the native program takes them from its own.
Module.preRun = (Module.preRun || []).concat(function () {
  Object.assign(ENV, process.env);
});
