#pragma once

#include <functional>

// Runs the event loop until `condition` holds; false if it still does not after a generous bound
// (a guard against hanging, not a speed check).
bool processEventsUntil(const std::function<bool()>& condition);

// Runs a few event-loop turns, for checks that something did NOT happen.
void processEventsBriefly();
