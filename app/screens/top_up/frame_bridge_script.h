#pragma once

// Installed in every document of the top-up view before the page's own scripts. The provider's page
// announces a finished purchase by posting a message to its own window (or, from a frame, to its
// parent); the script passes such messages on to the application and drops every other message.
//
// Runs once per document even when installed twice (a page-global flag). The message data may be the
// JSON text of an object; a text that is not JSON is dropped. Forwarded are objects with a truthy "key"
// or with "action" "rechargeComplete", wrapped as {"source": "maltrove-giteeai-frame", "payload": data}.
// Outside the embedded view (no window.chrome.webview) nothing is posted.
inline constexpr const char *frameBridgeScript = R"JS((function () {
  if (window.__maltroveGiteeAiBridgeInstalled) {
    return;
  }
  window.__maltroveGiteeAiBridgeInstalled = true;

  function normalize(data) {
    if (data === undefined || data === null) {
      return null;
    }
    if (typeof data === 'string') {
      try {
        return JSON.parse(data);
      } catch (error) {
        return null;
      }
    }
    return data;
  }

  window.addEventListener('message', function (event) {
    var data = normalize(event ? event.data : null);
    if (data === null || (!data.key && data.action !== 'rechargeComplete')) {
      return;
    }
    var webview = window.chrome && window.chrome.webview;
    if (webview && typeof webview.postMessage === 'function') {
      webview.postMessage({source: 'maltrove-giteeai-frame', payload: data});
    }
  });
})();
)JS";
