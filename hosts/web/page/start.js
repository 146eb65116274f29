// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The start of the page: how the program starts, the page's files kept for playing
// without a network, and a program that could not run.
// Opened from a file, the page cannot fetch its WebAssembly: it says how to serve it.
if (location.protocol === 'file:') {
  Module.instantiateWasm = function () {
    return {};
  };
  StavrekPage.tell(
    'Stavrek cannot run from a file on the disk: browsers load its WebAssembly only from a ' +
      'web server. In the source folder, run tools/dev web and open http://127.0.0.1:8000/, ' +
      'or serve this folder with any web server.'
  );
}
// The program starts once its folder is read, or, for a replay the address holds, on a
// folder of its own with the recording beside it.
Module.preRun = (Module.preRun || []).concat(function () {
  addRunDependency('stavrek-files');
  var started = function () {
    removeRunDependency('stavrek-files');
  };
  StavrekPage.addressedReplay().then(function (text) {
    if (text === null) {
      StavrekFiles.start(started);
      return;
    }
    StavrekFiles.startApart(function () {
      FS.writeFile(StavrekPage.replayPath, text);
      started();
    });
  });
});
// The page's files kept for playing without a network, each version's all together
// (web/sw.js). Only where the browser allows a worker: a site of https, or this machine.
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  // A build that took over from another while this page ran is the next start's.
  var keptBefore = navigator.serviceWorker.controller;
  navigator.serviceWorker.addEventListener('controllerchange', function () {
    if (keptBefore) {
      StavrekPage.note('A new version of Stavrek is ready: it comes with the next start.');
    }
    keptBefore = navigator.serviceWorker.controller;
  });
  // Once the program runs, so that the page has fetched its files, which the worker then
  // keeps from the browser's cache rather than fetching them again.
  var register = function () {
    navigator.serviceWorker.register('sw.js').catch(function () {});
  };
  StavrekPage.ready.then(register, register);
}
Module.onAbort = function (what) {
  StavrekPage.fail(what);
};
