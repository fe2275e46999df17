#pragma once

namespace testsupport {

// Gives every test a settings file of its own, empty: nothing a test saves (preferences, window geometry)
// reaches the user's settings or another test. Called by each test main once Google Test is initialised.
void isolateSettingsPerTest();

} // namespace testsupport
