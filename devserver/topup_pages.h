#pragma once

#include <cstdint>
#include <string>

namespace devserver {

// Small stand-ins for the providers' payment pages. The pay button asks the devserver to raise the
// balance (or extend the subscription) through `actionUrl` (absolute, or relative to the page's own
// address), then posts {"action": "rechargeComplete"} to its window, as the providers' pages do after a
// purchase.
std::string newApiTopUpPage(const std::string &username, double balance, const std::string &actionUrl);
std::string giteeAiRenewalPage(std::int64_t expiresAtUnix, const std::string &actionUrl);
// Shown for an unknown or expired page token.
std::string expiredTopUpPage();

// Runs at document creation in the embedded view: tells the NewAPI page which account it serves,
// as a provider's auto sign-in script would.
std::string newApiStartupScript(const std::string &username);

std::string escapeHtml(const std::string &text);

} // namespace devserver
