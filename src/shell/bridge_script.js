(function () {
  "use strict";
  if (window.__TL_IPC__) return;
  var callbacks = new Map();
  var next = 1;
  // Handlers that threw since the window last asked (see `failures`): how many, and the first
  // few of them with what they threw, for the program's log.
  var failedCount = 0;
  var failed = [];
  var keptFailures = 8;
  var keptChars = 1000;
  function describe(error) {
    try {
      var text = error instanceof Error ? error.name + ": " + error.message : String(error);
      return text.length > keptChars ? text.slice(0, keptChars) + "\u2026" : text;
    } catch (e) {
      return "(no description)";
    }
  }
  var ipc = Object.freeze({
    register: function (callback) {
      var id = next++;
      callbacks.set(id, callback);
      return id;
    },
    unregister: function (id) {
      callbacks.delete(id);
    },
    // Hands one message to its handler. A handler that throws loses only its own message: the
    // window sends many messages in one script, and the ones after it still arrive, in order.
    deliver: function (id, message) {
      var callback = callbacks.get(id);
      if (!callback) return;
      try {
        callback(message);
      } catch (error) {
        failedCount++;
        if (failed.length < keptFailures) {
          var note = { handler: id, error: describe(error) };
          if (message && typeof message.event === "string") note.event = message.event;
          failed.push(note);
        }
        try {
          console.error("message handler " + id + " failed:", error);
        } catch (e) {
          // a console that cannot show it changes nothing
        }
      }
    },
    // The handlers that threw since the last call, then forgotten: null when none did, else
    // { count, first: [{ handler, error, event? }] } with the first few of them (`event`: the
    // name of the event that the handler got, when the message was one).
    failures: function () {
      if (failedCount === 0) return null;
      var report = { count: failedCount, first: failed };
      failedCount = 0;
      failed = [];
      return report;
    },
  });
  Object.defineProperty(window, "__TL_IPC__", { value: ipc, writable: false, configurable: false, enumerable: false });
})();
