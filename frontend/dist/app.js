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

  // The desktop window offers its bridge through one of two channels: the
  // WebView2 window's message channel (window.chrome.webview) on Windows, or
  // Qt WebChannel elsewhere. Either way the page calls
  // bridge.set_titlebar_theme(dark). In a plain browser there is neither and
  // nothing happens.
  function webViewBridge(webview) {
    return {
      set_titlebar_theme: function (dark) {
        webview.postMessage({ call: "set_titlebar_theme", args: [!!dark] });
      }
    };
  }

  function qtBridge(resolve) {
    var transport = window.qt && window.qt.webChannelTransport;
    if (!transport || typeof window.QWebChannel !== "function") {
      resolve(null);
      return;
    }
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
  }

  function findBridge() {
    if (bridgePromise) return bridgePromise;
    bridgePromise = new Promise(function (resolve) {
      try {
        var webview = window.chrome && window.chrome.webview;
        if (webview && typeof webview.postMessage === "function") {
          resolve(webViewBridge(webview));
        } else {
          qtBridge(resolve);
        }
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

  // The application password: set it once, unlock it at each launch, change
  // it. Passwords leave this page only in the body of a same-origin request;
  // they are cleared from the form as soon as the answer arrives.
  var SECURITY = {
    status: "/api/v1/guvenlik/durum/",
    password: "/api/v1/guvenlik/parola/",
    unlock: "/api/v1/guvenlik/ac/"
  };
  var securityMode = "kur";

  function byId(id) { return document.getElementById(id); }

  function securityMessage(text, kind) {
    var message = byId("guvenlik-ileti");
    message.textContent = text;
    message.className = "detail" + (kind ? " message--" + kind : "");
  }

  function setSecurityMode(mode) {
    securityMode = mode;
    byId("mevcut-alan").hidden = mode !== "degistir";
    byId("tekrar-alan").hidden = mode === "ac";
    byId("guvenlik-dugme").textContent =
      mode === "kur" ? "Parolayı kur" : mode === "ac" ? "Kilidi aç" : "Yeni parolayı kaydet";
  }

  function showSecurity(state) {
    var text;
    if (!state.parola_kurulu) {
      text = "Parola kurulmamış. Şifreli yedekler parola kurulunca alınmaya başlar.";
      setSecurityMode("kur");
    } else if (!state.acik) {
      text = "Verileri açmak için uygulama parolasını girin.";
      setSecurityMode("ac");
    } else {
      text = state.yedekleme_hazir ? "Veriler açık; şifreli yedekler alınıyor." : "Veriler açık.";
      if (securityMode !== "degistir") setSecurityMode("degistir-bekle");
    }
    byId("guvenlik-durum").textContent = text;
    var open = state.parola_kurulu && state.acik;
    byId("degistir-dugme").hidden = !open || securityMode === "degistir";
    byId("guvenlik-form").hidden = open && securityMode !== "degistir";
    byId("guvenlik").hidden = false;
  }

  function postJson(url, body) {
    return fetch(url, {
      method: "POST",
      credentials: "same-origin",
      cache: "no-store",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body)
    }).then(function (response) {
      return response.json().then(function (answer) {
        if (!response.ok) throw new Error(answer.message || "İşlem yapılamadı.");
        return answer;
      });
    });
  }

  function loadSecurity() {
    fetch(SECURITY.status, { credentials: "same-origin", cache: "no-store" })
      .then(function (response) { return response.ok ? response.json() : null; })
      .then(function (state) { if (state) showSecurity(state); })
      .catch(function () {});
  }

  function submitSecurity(event) {
    event.preventDefault();
    var password = byId("parola"), repeated = byId("parola-tekrar"), current = byId("mevcut-parola");
    var request;
    if (securityMode === "ac") {
      request = postJson(SECURITY.unlock, { parola: password.value });
    } else {
      if (password.value !== repeated.value) {
        securityMessage("Parola ile tekrarı aynı değil.", "error");
        return;
      }
      var body = { parola: password.value, parola_tekrar: repeated.value };
      if (securityMode === "degistir") body.mevcut_parola = current.value;
      request = postJson(SECURITY.password, body);
    }
    var done = securityMode === "ac" ? "Veriler açıldı." : "Parola kaydedildi.";
    password.value = repeated.value = current.value = "";
    request.then(function (state) {
      if (securityMode === "degistir") setSecurityMode("degistir-bekle");
      securityMessage(done, "ok");
      showSecurity(state);
    }).catch(function (error) {
      securityMessage(error.message, "error");
    });
  }

  byId("guvenlik-form").addEventListener("submit", submitSecurity);
  byId("degistir-dugme").addEventListener("click", function () {
    setSecurityMode("degistir");
    byId("guvenlik-form").hidden = false;
    byId("degistir-dugme").hidden = true;
    securityMessage("", "");
  });

  if (darkQuery) {
    if (darkQuery.addEventListener) darkQuery.addEventListener("change", applyTheme);
    else if (darkQuery.addListener) darkQuery.addListener(applyTheme);
  }
  applyTheme();
  checkStatus();
  loadSecurity();
})();
