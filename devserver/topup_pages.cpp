/*
 * Builds the top-up, renewal and expired pages as complete HTML strings, plus the startup script
 * for the top-up page. Each page function prepares a body and a script, and page() wraps them in
 * the shared layout. The two payment pages also include completeScript, which posts to the action
 * address, passes the reply's data to the page's own callback and then announces the purchase.
 * Values are escaped for where they land: escapeHtml for markup, scriptLiteral for script.
 */
#include "topup_pages.h"

#include "json.h"

#include <cstdio>

namespace devserver {

namespace {

// JSON text that is also safe inside a <script> element.
std::string scriptLiteral(const Json &value)
{
    std::string text = value.dump();
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Escapes only the title; body and script go in verbatim, so callers must escape the values they
// put there. The status row added after the body is the element completeScript writes to.
std::string page(const std::string &title, const std::string &body, const std::string &script)
{
    return R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>)"
        + escapeHtml(title) + R"(</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body{font-family:"Noto Sans CJK SC",sans-serif;margin:0;padding:24px;background:#f6f7fb;color:#1b1b1f}
.card{max-width:520px;margin:0 auto;background:#fff;border-radius:12px;padding:24px;box-shadow:0 1px 4px #0002}
h1{font-size:20px;margin:0 0 16px} .row{margin:12px 0} .value{font-weight:600}
button{font-size:15px;padding:8px 18px;border-radius:18px;border:1px solid #4a5bd4;background:#fff;color:#4a5bd4;margin-right:8px;cursor:pointer}
button.primary{background:#4a5bd4;color:#fff} button.selected{background:#e4e7fb}
#status{min-height:1.4em;color:#4a5bd4} #status.error{color:#b3261e}
</style></head><body><div class="card">
<h1>)" + escapeHtml(title)
        + "</h1>\n" + body + "\n<div class=\"row\" id=\"status\"></div></div>\n<script>\n" + script
        + "\n</script></body></html>\n";
}

// Shared by both pages: POST to the action address, then announce the completed purchase.
const char *completeScript = R"(
function complete(url, onDone) {
  var status = document.getElementById("status");
  status.className = ""; status.textContent = "正在处理…";
  fetch(url, {method: "POST"}).then(function (r) { return r.json(); }).then(function (body) {
    if (!body || body.ok !== true) { throw new Error(body && body.error ? body.error.message : "请求失败"); }
    onDone(body.data);
    status.textContent = "支付成功";
    window.postMessage({action: "rechargeComplete"}, "*");
  }).catch(function (e) { status.className = "error"; status.textContent = String(e.message || e); });
}
)";

std::string formatMoney(double value)
{
    char buffer[64];
    // Two decimals, as the page's script does with toFixed(2) after a payment, so 12.5 shows as
    // 12.50 both times. A value too long for the buffer is cut, not written past its end.
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

} // namespace

// Works in a single pass, so the ampersands it adds are not escaped again. Both quote characters
// are covered, which makes the result usable in attribute values too. Bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string escapeHtml(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string newApiTopUpPage(const std::string &username, double balance, const std::string &actionUrl)
{
    const std::string body = R"(<div class="row">账号：<span class="value" id="account">)" + escapeHtml(username) +
        R"(</span> <span id="signin"></span></div>
<div class="row">当前余额：<span class="value" id="balance">)"
        + formatMoney(balance) +
        R"(</span></div>
<div class="row" id="amounts"><button data-amount="10" class="selected">10</button><button data-amount="50">50</button><button data-amount="100">100</button></div>
<div class="row"><button class="primary" id="pay">支付</button></div>)";
    // The address goes in as a script literal because browsers don't decode HTML entities inside a
    // script element. It must not carry a query of its own, since "?amount=" is appended to it.
    // The initial amount of 10 has to match the button marked selected in the body. The balance
    // shown after a payment is the one in the reply, not a sum worked out in the page.
    const std::string script = "var actionUrl = " + scriptLiteral(actionUrl) + ";\n" + completeScript + R"(
var amount = 10;
if (window.__maltroveTopUpSession && window.__maltroveTopUpSession.username) {
  document.getElementById("signin").textContent = "（已自动登录）";
}
document.querySelectorAll("#amounts button").forEach(function (b) {
  b.addEventListener("click", function () {
    amount = Number(b.dataset.amount);
    document.querySelectorAll("#amounts button").forEach(function (o) { o.className = o === b ? "selected" : ""; });
  });
});
document.getElementById("pay").addEventListener("click", function () {
  complete(actionUrl + "?amount=" + amount, function (data) {
    document.getElementById("balance").textContent = Number(data.balance).toFixed(2);
  });
});)";
    return page("NewAPI 充值（开发后端）", body, script);
}

std::string giteeAiRenewalPage(std::int64_t expiresAtUnix, const std::string &actionUrl)
{
    const std::string body = R"(<div class="row">订阅到期：<span class="value" id="expiry"></span></div>
<div class="row"><button class="primary" id="renew">续期 30 天</button></div>)";
    // The expiry is in Unix seconds and is multiplied by 1000 for Date; zero or less shows as not
    // subscribed. After a renewal the same function redraws it from usage_expired_at in the reply,
    // so that must be in seconds too.
    const std::string script = "var actionUrl = " + scriptLiteral(actionUrl)
        + ";\nvar expiresAt = " + std::to_string(expiresAtUnix) + ";\n" + completeScript + R"(
function showExpiry(seconds) {
  document.getElementById("expiry").textContent = seconds > 0 ? new Date(seconds * 1000).toLocaleString() : "未订阅";
}
showExpiry(expiresAt);
document.getElementById("renew").addEventListener("click", function () {
  complete(actionUrl + "?days=30", function (data) { showExpiry(data.usage_expired_at); });
});)";
    return page("GiteeAI 续期（开发后端）", body, script);
}

std::string expiredTopUpPage()
{
    // With an empty script the page has no button and sends no completion message.
    return page("页面已失效", "<div class=\"row\">这个页面已失效，请关闭后重新打开。</div>", "");
}

std::string newApiStartupScript(const std::string &username)
{
    // The variable and its username field must keep the names that the top-up page's script tests.
    // It has to be set before that script runs, because the page looks for it only once, while
    // loading.
    return "window.__maltroveTopUpSession = " + scriptLiteral(Json{{"username", username}}) + ";";
}

} // namespace devserver
