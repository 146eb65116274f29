// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the browser host (hosts/web/web_host.cpp) asks of its page. The work is done by
// StavrekPage (hosts/web/page/); these are the program's entries to it.
mergeInto(LibraryManager.library, {
  stavrek_show: function (rgba, x, y, w, h, width, height) {
    StavrekPage.show(rgba, x, y, w, h, width, height);
  },

  stavrek_wait__deps: ['$Asyncify'],
  stavrek_wait: function (ms, forKey) {
    return Asyncify.handleSleep(function (wakeUp) {
      StavrekPage.sleep(ms, forKey, wakeUp);
    });
  },

  stavrek_tone: function (atMs, hz) {
    StavrekPage.speaker.change(atMs, hz);
  },

  stavrek_time_of_day_ms: function () {
    var d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 1000 + d.getMilliseconds();
  },

  // Each returns to the program once the page is done, whatever became of the storage:
  // the page tells the player what it could not keep, and the program goes on.
  stavrek_keep_files__deps: ['$Asyncify'],
  stavrek_keep_files: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      StavrekPage.filesKept();
      StavrekFiles.keep().then(function () {
        StavrekPage.wake(wakeUp);
      });
    });
  },

  stavrek_lock_folder__deps: ['$Asyncify'],
  stavrek_lock_folder: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      StavrekFiles.lock().then(function () {
        StavrekPage.tableRead();
        StavrekPage.wake(wakeUp);
      });
    });
  },

  stavrek_unlock_folder: function () {
    StavrekFiles.unlock();
  },

  stavrek_use_file__deps: ['$Asyncify'],
  stavrek_use_file: function (path) {
    var name = UTF8ToString(path);
    return Asyncify.handleSleep(function (wakeUp) {
      StavrekFiles.use(name).then(function () {
        StavrekPage.tableRead();
        StavrekPage.wake(wakeUp);
      });
    });
  },

  stavrek_say: function (words, board) {
    StavrekPage.say(UTF8ToString(words), board !== 0);
  },

  stavrek_note: function (text) {
    StavrekPage.note(UTF8ToString(text));
  },

  stavrek_ended: function (status) {
    StavrekPage.ended(status);
  },
});
