#include "host_window.h"

#include "engine_test_support.h"
#include "run_task.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

class CountingTitleBarTheme : public TitleBarTheme {
public:
    explicit CountingTitleBarTheme(int *applied) : mApplied(applied) { }
    void apply(QWidget &) override { ++*mApplied; }

private:
    int *mApplied;
};

engine::EngineProject projectWithLibrary(const QString &library)
{
    engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    project.applicationLibraryPath = library;
    return project;
}

class HostWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<HostWindow> makeWindow(const QString &library)
    {
        return std::make_unique<HostWindow>(projectWithLibrary(library),
                                            std::make_unique<CountingTitleBarTheme>(&themeApplied));
    }

    int themeApplied = 0;
};

TEST_F(HostWindowTest, StaysHiddenUntilTheFirstFrameThenShowsTheView)
{
    auto window = makeWindow(QStringLiteral(FAKE_APP_LIBRARY));
    ASSERT_TRUE(window->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(1280, 720)))
        << window->errorText().toStdString();

    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Maltrove"));
    EXPECT_EQ(window->pos(), QPoint(10, 10));
    EXPECT_EQ(window->size(), QSize(1280, 720));
    EXPECT_EQ(themeApplied, 1);

    engine::ViewController *controller = window->viewController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(window->childContent(), controller->view());
    EXPECT_EQ(controller->view()->parentWidget(), window.get());
    EXPECT_EQ(window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly),
              QList<QWidget *>{controller->view()});
    EXPECT_TRUE(controller->engine()->messenger()->hasHandler("maltrove/url_launcher"));

    ASSERT_TRUE(testsupport::runUntil([&] { return window->isVisible(); }));
    EXPECT_FALSE(window->isMinimized() || window->isMaximized());
    EXPECT_EQ(controller->view()->geometry(), window->rect());
    EXPECT_NE(controller->view()->findChild<QLabel *>(QStringLiteral("FakeAppRoot")), nullptr);
    EXPECT_TRUE(window->revealWindow()); // already visible
}

TEST_F(HostWindowTest, MissingApplicationFailsAndNeverShows)
{
    auto window = makeWindow(QStringLiteral("/nonexistent/data/libapp.so"));
    EXPECT_FALSE(window->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_EQ(window->errorText(), QStringLiteral("application library not found: /nonexistent/data/libapp.so"));
    EXPECT_EQ(window->viewController(), nullptr);
    EXPECT_EQ(window->childContent(), nullptr);
    processEventsBriefly();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(HostWindowTest, TeardownReleasesViewAndEngineAndRecreationReplacesThem)
{
    auto window = makeWindow(QStringLiteral(FAKE_APP_LIBRARY));
    ASSERT_TRUE(window->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(800, 600)));
    QPointer<QWidget> firstView = window->viewController()->view();
    QPointer<engine::Engine> firstEngine = window->viewController()->engine();

    ASSERT_TRUE(window->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(800, 600)));
    EXPECT_TRUE(firstView.isNull());
    EXPECT_TRUE(firstEngine.isNull());
    QPointer<QWidget> secondView = window->viewController()->view();
    EXPECT_FALSE(secondView.isNull());
    EXPECT_EQ(window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    window->destroyTopLevel();
    EXPECT_TRUE(secondView.isNull());
    EXPECT_EQ(window->viewController(), nullptr);
    EXPECT_FALSE(window->isVisible());
    processEventsBriefly(); // a frame scheduled before teardown must not show the window
    EXPECT_FALSE(window->isVisible());
}

} // namespace
