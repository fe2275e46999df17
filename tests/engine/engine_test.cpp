#include "engine/engine.h"
#include "engine/engine_project.h"
#include "engine/view_controller.h"

#include "engine_test_support.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLibrary>

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Takes the usual layout and replaces only the library. With an empty entry point the engine runs
// the library's maltrove_app_main, whose label the tests below look for.
EngineProject fakeAppProject(std::vector<std::string> arguments = {}, std::string entrypoint = {})
{
    EngineProject project = EngineProject::fromDataFolder(QStringLiteral("data"));
    project.applicationLibraryPath = QStringLiteral(FAKE_APP_LIBRARY);
    project.entryArguments = std::move(arguments);
    project.entrypoint = std::move(entrypoint);
    return project;
}

TEST(EngineProjectTest, PathsAreRelativeToTheExecutablesFolder)
{
    const EngineProject project = EngineProject::fromDataFolder(QStringLiteral("data"));
    EXPECT_EQ(project.assetsPath, QStringLiteral("data/assets"));
    EXPECT_EQ(project.icuDataPath, QStringLiteral("data/icudtl.dat"));
    EXPECT_EQ(project.applicationLibraryPath, QStringLiteral("data/libapp.so"));
    EXPECT_TRUE(project.entrypoint.empty());
    EXPECT_TRUE(project.entryArguments.empty());

    EXPECT_EQ(EngineProject::resolve(QStringLiteral("data/libapp.so"), QStringLiteral("/opt/maltrove")),
              QStringLiteral("/opt/maltrove/data/libapp.so"));
    // Dot segments and the trailing slash of the base folder are cleaned away, so both spellings
    // give the same path.
    EXPECT_EQ(EngineProject::resolve(QStringLiteral("./data/../data/libapp.so"), QStringLiteral("/opt/maltrove/")),
              QStringLiteral("/opt/maltrove/data/libapp.so"));
    EXPECT_EQ(EngineProject::resolve(QStringLiteral("/elsewhere/libapp.so"), QStringLiteral("/opt/maltrove")),
              QStringLiteral("/elsewhere/libapp.so"));
    // Without a base folder the path is taken from the executable's folder, not from the current
    // directory, which depends on where the program was started.
    EXPECT_EQ(EngineProject::resolve(QStringLiteral("data/libapp.so")),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libapp.so")));
}

TEST(EngineTest, StartFailuresNameWhatIsMissing)
{
    EngineProject missingLibrary = EngineProject::fromDataFolder(QStringLiteral("no-such-folder"));
    // The error text names the resolved path, so the expected text is built from the same resolve
    // call.
    const QString missingPath = EngineProject::resolve(missingLibrary.applicationLibraryPath);

    struct Case {
        const char *name;
        EngineProject project;
        QString expectedError;
    };
    // The cases fail one step later each time: no library, a library without the entry, and an
    // entry that runs but returns 3, the code quoted in the message.
    const Case cases[] = {
        {"missing library", missingLibrary, QStringLiteral("application library not found: ") + missingPath},
        {"missing entry", fakeAppProject({}, "no_such_entry"),
         QStringLiteral("the application library %1 has no entry point no_such_entry").arg(FAKE_APP_LIBRARY)},
        {"entry fails", fakeAppProject({}, "fake_app_main_failing"),
         QStringLiteral("the application entry fake_app_main_failing failed with code 3")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ViewController controller(640, 480, testCase.project);
        // A failed start does not throw. Callers have to check engine() for null before using it,
        // and errorText() holds the reason.
        EXPECT_EQ(controller.engine(), nullptr);
        EXPECT_EQ(controller.view(), nullptr);
        EXPECT_EQ(controller.errorText(), testCase.expectedError);
        controller.forceRedraw(); // harmless without an engine
    }
}

TEST(EngineTest, EntryGetsArgumentsMessengerAndView)
{
    ViewController controller(640, 480, fakeAppProject({"--first", "zwei 二", ""}));
    ASSERT_NE(controller.engine(), nullptr) << controller.errorText().toStdString();
    ASSERT_NE(controller.view(), nullptr);
    EXPECT_EQ(controller.view()->size(), QSize(640, 480));

    const auto *root = controller.view()->findChild<QLabel *>(QStringLiteral("FakeAppRoot"));
    ASSERT_NE(root, nullptr);
    // The entry joins its arguments with a bar, so the text after the last bar is the empty third
    // argument; had it been dropped, the text would end in "二".
    EXPECT_EQ(root->text(), QStringLiteral("--first|zwei 二|"));

    QLibrary library(QStringLiteral(FAKE_APP_LIBRARY));
    using MessengerGetter = BinaryMessenger *(*)();
    // Loading a library that is already in the process gives the same instance, so this getter
    // reads the very variable that the entry filled.
    const auto received = reinterpret_cast<MessengerGetter>(library.resolve("fake_app_received_messenger"));
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received(), controller.engine()->messenger());
}

TEST(EngineTest, NextFrameCallbackRunsOnceAfterTheFrameIsReady)
{
    ViewController controller(320, 200, fakeAppProject());
    ASSERT_NE(controller.engine(), nullptr);
    Engine &engine = *controller.engine();

    int calls = 0;
    bool laidOut = false;
    engine.setNextFrameCallback([&] {
        ++calls;
        // The label has the view's full size only once the layout has run, so this tells a
        // finished frame from a callback that came too early.
        laidOut = controller.view()->findChild<QLabel *>()->geometry().size() == QSize(320, 200);
    });
    EXPECT_EQ(calls, 0); // never inside the entry or the setter
    ASSERT_TRUE(testsupport::runUntil([&] { return calls > 0; }));
    EXPECT_TRUE(laidOut);

    // Nothing new is drawn on its own; a forced redraw produces a frame again, and the callback ran once.
    const int frames = engine.framesProduced();
    processEventsBriefly();
    EXPECT_EQ(engine.framesProduced(), frames);
    controller.forceRedraw();
    controller.forceRedraw(); // coalesced
    ASSERT_TRUE(testsupport::runUntil([&] { return engine.framesProduced() > frames; }));
    // A second frame, if the two requests were not merged, would be drawn in these turns and make
    // the count frames + 2.
    processEventsBriefly();
    EXPECT_EQ(engine.framesProduced(), frames + 1);
    // The callback is used up by its first frame; to hear of a later one it would have to be set
    // again.
    EXPECT_EQ(calls, 1);
}

TEST(EngineTest, RegistrarsAreKeptPerPluginName)
{
    ViewController controller(100, 100, fakeAppProject());
    ASSERT_NE(controller.engine(), nullptr);
    Engine &engine = *controller.engine();
    PluginRegistrar *first = engine.registrarForPlugin("First");
    // Asking again under the same name gives the same object, so code may look its registrar up
    // repeatedly instead of keeping the pointer.
    EXPECT_EQ(first, engine.registrarForPlugin("First"));
    EXPECT_NE(first, engine.registrarForPlugin("Second"));
    EXPECT_EQ(first->messenger(), engine.messenger());
    EXPECT_EQ(first->view(), controller.view());
}

} // namespace
