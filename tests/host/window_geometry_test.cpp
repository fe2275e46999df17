// The main window's size and position across runs, as the program restores them before its window shows.
#include "host_window.h"
#include "window_geometry.h"

#include "run_task.h"

#include <gtest/gtest.h>

namespace {

engine::EngineProject fakeProject()
{
    engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    project.applicationLibraryPath = QStringLiteral(FAKE_APP_LIBRARY);
    return project;
}

TEST(WindowGeometry, TheNextRunOpensWhereTheLastOneClosed)
{
    HostWindow first(fakeProject());
    ASSERT_TRUE(first.createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_FALSE(restoreWindowGeometry(first)) << "nothing saved yet: the window keeps its own";
    EXPECT_EQ(first.size(), QSize(1280, 720));
    ASSERT_TRUE(testsupport::runUntil([&] { return first.isVisible(); }));
    first.setGeometry(QRect(120, 90, 900, 600));
    first.close();
    saveWindowGeometry(first);

    HostWindow next(fakeProject());
    ASSERT_TRUE(next.createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_TRUE(restoreWindowGeometry(next));
    // Shown by the first frame, as the program shows it.
    ASSERT_TRUE(testsupport::runUntil([&] { return next.isVisible(); }));
    EXPECT_EQ(next.size(), QSize(900, 600));
    EXPECT_EQ(next.pos(), first.pos());
}

} // namespace
