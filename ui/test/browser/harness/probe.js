// Loaded before the page's entry module: collects what would otherwise only reach the
// console (there is no console-log endpoint in WebDriver), read back with Execute Script.
(function () {
  "use strict";
  var probe = { errors: [], violations: [] };
  function text(value) {
    if (value instanceof Error) return value.name + ": " + value.message;
    if (typeof value === "string") return value;
    try {
      return JSON.stringify(value);
    } catch (e) {
      return String(value);
    }
  }
  window.addEventListener("error", function (event) {
    probe.errors.push("error: " + (event.error ? text(event.error) : event.message));
  });
  window.addEventListener("unhandledrejection", function (event) {
    probe.errors.push("unhandledrejection: " + text(event.reason));
  });
  document.addEventListener("securitypolicyviolation", function (event) {
    probe.violations.push(event.violatedDirective + " " + (event.blockedURI || "inline") + " " + (event.sourceFile || ""));
  });
  var consoleError = console.error;
  console.error = function () {
    probe.errors.push("console.error: " + Array.prototype.map.call(arguments, text).join(" "));
    return consoleError.apply(console, arguments);
  };
  Object.defineProperty(window, "__TL_PROBE__", { value: probe });
})();
