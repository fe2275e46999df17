// The top-up frames handed to the client, and the pages and actions they lead to.
#include "backend.h"

#include "topup_pages.h"

namespace devserver {

std::string Backend::topUpPageHtmlLocked(const std::string &provider, const std::string &pageAddress) const
{
    return provider == "newapi"
        ? newApiTopUpPage(mModelAccess.newApiUsername(), mModelAccess.newApiBalance(), pageAddress + "/pay")
        : giteeAiRenewalPage(mModelAccess.giteeAiExpiresAtUnix(), pageAddress + "/renew");
}

Json Backend::frameLocked(const std::string &provider, const std::string &publicBaseUrl,
                          const std::string &startupScript)
{
    // The HTML may be shown without an address of its own, so its action address is absolute here.
    const std::string url = publicBaseUrl + "/topup/" + provider + "/" + mPageTokens.issue(provider);
    return Json{{"html", topUpPageHtmlLocked(provider, url)}, {"url", url}, {"startup_script", startupScript}};
}

Outcome Backend::newApiRechargeFrame(const std::string &publicBaseUrl)
{
    std::lock_guard lock(mMutex);
    if (!mModelAccess.newApiConnected()) {
        return Outcome::fail(409, "newapi_not_connected", "NewAPI 尚未接入");
    }
    return Outcome::ok(frameLocked("newapi", publicBaseUrl, newApiStartupScript(mModelAccess.newApiUsername())));
}

Outcome Backend::giteeAiRechargeFrame(const std::string &publicBaseUrl)
{
    std::lock_guard lock(mMutex);
    if (!mModelAccess.giteeAiConnected()) {
        return Outcome::fail(409, "giteeai_not_connected", "GiteeAI 尚未接入");
    }
    return Outcome::ok(frameLocked("giteeai", publicBaseUrl, ""));
}

std::optional<std::string> Backend::topUpPage(const std::string &provider, const std::string &token)
{
    std::lock_guard lock(mMutex);
    if (!mPageTokens.known(provider, token)) {
        return std::nullopt;
    }
    // Served at ".../topup/<provider>/<token>": its actions are relative to that, so they go wherever the
    // page came from, through any proxy.
    return topUpPageHtmlLocked(provider, token);
}

Outcome Backend::payNewApi(const std::string &token, double amount)
{
    std::lock_guard lock(mMutex);
    if (!mPageTokens.known("newapi", token)) {
        return Outcome::fail(404, "page_expired", "页面已失效，请重新打开");
    }
    Outcome paid = mModelAccess.topUpNewApi(amount);
    if (paid.isOk()) {
        settlePendingLaunchLocked();
    }
    return paid;
}

Outcome Backend::renewGiteeAi(const std::string &token, int days)
{
    std::lock_guard lock(mMutex);
    if (!mPageTokens.known("giteeai", token)) {
        return Outcome::fail(404, "page_expired", "页面已失效，请重新打开");
    }
    return mModelAccess.renewGiteeAi(days);
}

} // namespace devserver
