// Shows whether the program's local service answers, follows the system's
// light/dark theme and tells the desktop window about it so its title bar
// can match. The session cookie travels with same-origin requests; the page
// never sees the token.
(function () {
  "use strict";

  var STATUS_URL = "/api/v1/setup/status/";
  var darkQuery = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  var bridgePromise = null;

  function isDark() {
    return !!(darkQuery && darkQuery.matches);
  }

  // The window exposes its bridge through Qt WebChannel when it runs in the
  // desktop window; in a plain browser there is none and nothing happens.
  function findBridge() {
    if (bridgePromise) return bridgePromise;
    bridgePromise = new Promise(function (resolve) {
      var transport = window.qt && window.qt.webChannelTransport;
      if (!transport || typeof window.QWebChannel !== "function") {
        resolve(null);
        return;
      }
      try {
        new window.QWebChannel(transport, function (channel) {
          var objects = channel.objects || {};
          for (var name in objects) {
            if (objects[name] && typeof objects[name].set_titlebar_theme === "function") {
              resolve(objects[name]);
              return;
            }
          }
          resolve(null);
        });
      } catch (e) {
        resolve(null);
      }
    });
    return bridgePromise;
  }

  function applyTheme() {
    document.documentElement.dataset.theme = isDark() ? "dark" : "light";
    findBridge().then(function (bridge) {
      if (!bridge) return;
      try {
        bridge.set_titlebar_theme(isDark());
      } catch (e) {
        // Only the title bar's colour is at stake.
      }
    });
  }

  function show(text, kind) {
    var status = document.getElementById("durum");
    status.textContent = text;
    status.className = "status status--" + kind;
  }

  function checkStatus() {
    fetch(STATUS_URL, { credentials: "same-origin", cache: "no-store" })
      .then(function (response) {
        if (!response.ok) throw new Error("HTTP " + response.status);
        return response.json();
      })
      .then(function (body) {
        show("Program çalışıyor.", "ok");
        var setup = document.getElementById("kurulum");
        setup.textContent = body.setup_complete
          ? "Kurulum tamamlanmış."
          : "İlk kurulum henüz yapılmamış.";
        setup.hidden = false;
      })
      .catch(function () {
        show("Programa ulaşılamadı. Pencereyi kapatıp programı yeniden açın.", "error");
      });
  }

  if (darkQuery) {
    if (darkQuery.addEventListener) darkQuery.addEventListener("change", applyTheme);
    else if (darkQuery.addListener) darkQuery.addListener(applyTheme);
  }
  applyTheme();
  checkStatus();
})();
