#pragma once

namespace testsupport {

// Keeps the tests away from the user's own things: every test gets a settings file of its own, empty
// (nothing a test saves, such as preferences or the window's place, reaches the user's settings or another
// test), and configuration and state folders of its own for the programs it starts (their settings, their
// log file); and no test reaches the desktop's session bus (a program under test would show real desktop
// notifications). Tests that need a bus start their own. Called by each test main once Google Test is
// initialised.
void isolateTestsFromTheUser();

} // namespace testsupport
