// The home screen end to end: the application's window (offscreen) against the development backend in
// this process, driven through its widgets as the operator would.
#include "controller_backends.h"
#include "conversation_test_support.h"
#include "environment_guard.h"
#include "run_task.h"
#include "webview_test_support.h"

#include "controller/maltrove_app_state.h"
#include "engine/plugin_registrar.h"
#include "engine/webview/web_view_controller.h"
#include "engine/webview/web_view_plugin.h"
#include "screens/busy_button.h"
#include "screens/conversation/conversation_live_activity_status.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/prompt_editor.h"
#include "screens/conversation/session_conversation_panel.h"
#include "screens/conversation/tool_output_box.h"
#include "screens/dialogs/create_session_dialog.h"
#include "screens/home/app_toolbar.h"
#include "screens/home/session_home_view.h"
#include "screens/home/toolbar_controls.h"
#include "screens/login_view.h"
#include "screens/tiles/active_session_panel.h"
#include "screens/tiles/workspace_tiles_panel.h"
#include "screens/top_up/gitee_ai_frame_view.h"
#include "screens/top_up/recharge_frame_dialog.h"
#include "session/session_event_texts.h"
#include "shell/maltrove_app.h"
#include "widgets/outlined_text_field.h"
#include "widgets/segmented_button.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>

#include <set>

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runUntil;

namespace {

// Everything the conversation shows, one entry per line.
QString shownText(SessionConversationPanel *panel)
{
    // Rows are walked with nextRow() up to the none marker. The text comes from the event entries
    // and not from what is painted, so scrolling does not matter.
    const DisplayedEvents &rows = panel->eventList()->rows();
    QStringList lines;
    for (std::size_t row = rows.firstRow(); row != DisplayedEvents::none; row = rows.nextRow(row))
        lines << sessionEventDisplayText(rows.entry(row));
    return lines.join(u'\n');
}

// A hidden panel counts as showing nothing, even when its list already holds the text.
bool shows(SessionConversationPanel *panel, const QString &text)
{
    return panel->isVisible() && shownText(panel).contains(text);
}

// Types a prompt into the conversation's input and presses Enter, as the operator does.
void sendThroughInput(SessionConversationPanel *panel, const QString &text)
{
    // Returns right after the key press without waiting for the backend. Callers follow it with
    // runUntil() on the text or state they expect.
    PromptEditor *input = panel->promptEditor();
    input->setFocus(Qt::OtherFocusReason);
    conversationtest::type(input, text);
    QTest::keyClick(input, Qt::Key_Return);
}

// Tests prepare projects and sessions directly on the backend, then call openSignedIn() and work
// through the widgets. Backend and window share this process, so a test can also pause the agent
// or wait for a run on the backend's side.
class HomeScreenEndToEnd : public testing::Test {
protected:
    static devserver::Options options()
    {
        // Static, because the constructor's default argument calls it before any member exists.
        // Derived fixtures start from the same options.
        devserver::Options options = Devserver::defaultOptions();
        // Slow enough that a correction lands while the run still goes on.
        options.stepDelay = std::chrono::milliseconds(40);
        return options;
    }

    // The options are a parameter because the backend takes them at construction. A derived
    // fixture that needs another account or balance has to pass them here.
    explicit HomeScreenEndToEnd(devserver::Options backendOptions = options()) : backend(std::move(backendOptions)) { }

    // The window, signed in through its sign-in screen.
    void openSignedIn()
    {
        // A failed ASSERT below only leaves this function, not the test. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that they stop too and do not go on with a half-opened
        // window.
        app = std::make_unique<MaltroveApp>(nullptr);
        app->resize(1280, 720);
        app->show();
        LoginView *login = app->findChild<LoginView *>();
        ASSERT_TRUE(login);
        ASSERT_TRUE(runUntil([&] { return login->isVisible(); }));
        // The same steps fill both fields. Selecting everything first makes the typed keys replace
        // a prefilled value instead of being added to it.
        for (const auto &[field, text] : {std::pair{login->baseUrlField(), backend.baseUrl()},
                                          std::pair{login->adminKeyField(), backend.adminKey()}}) {
            field->selectAll();
            QTest::keyClicks(field, text);
        }
        login->connectButton()->click();
        // The sign-in runs asynchronously, so the home view's visibility is the sign of success.
        // On a time-out the state's error message is printed.
        ASSERT_TRUE(runUntil([&] { return home()->isVisible(); }))
            << state()->errorMessage().value_or(QString()).toStdString();
        ASSERT_TRUE(settled());
    }

    // No operation runs, and the screen shows it (rebuilds come on the next turn of the event loop).
    bool settled()
    {
        // busy() can already be false while the toolbar still shows the old state. Waiting for the
        // create button as well keeps the next click from landing on a disabled button, which
        // would ignore it.
        return runUntil([&] { return !state()->busy() && toolbar()->createButton()->isEnabled(); });
    }

    void TearDown() override
    {
        // The window is missing when a test fails before openSignedIn(), and state() would then
        // dereference null. release() needs the state, so it comes before the reset.
        if (app)
            release(*state());
        app.reset();
    }

    // These accessors go through app unchecked. They hold only between openSignedIn() and
    // app.reset(), and pointers taken from them die with the window.
    MaltroveAppState *state() const { return app->state(); }
    SessionHomeView *home() const { return app->homeView(); }
    AppToolbar *toolbar() const { return home()->toolbar(); }
    SessionConversationPanel *single() const { return home()->activeSessionPanel()->conversationPanel(); }

    // Members are built in this order, so the guards are in place before openSignedIn() creates a
    // window that could read the environment.
    EnvironmentGuard noBaseUrl{"MALTROVE_BASE_URL", std::nullopt};
    EnvironmentGuard noKey{"MALTROVE_ADMIN_KEY", std::nullopt};
    // Declared before app and therefore destroyed after it, so the backend outlives its client. It
    // also keeps its sessions when a test drops the window and opens another.
    Devserver backend;
    // Held by pointer so that a test can end the window and build a second one within the same
    // fixture.
    std::unique_ptr<MaltroveApp> app;
};

TEST_F(HomeScreenEndToEnd, CreateASessionThenPromptCorrectAndStopIt)
{
    const QString project = backend.makeProject(QStringLiteral("web"));
    ASSERT_NO_FATAL_FAILURE(openSignedIn());
    EXPECT_TRUE(home()->activeSessionPanel()->hintLabel()->isVisible()) << "no session yet";

    toolbar()->createButton()->click();
    CreateSessionDialog *dialog = home()->findChild<CreateSessionDialog *>();
    ASSERT_TRUE(dialog);
    dialog->projectPathField()->setText(project);
    dialog->createButton()->click();
    // The click only starts the creation. activeSession() stays empty until the new session has
    // been made and selected, and the lines after this dereference it.
    ASSERT_TRUE(runUntil([&] { return state()->activeSession().has_value(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(state()->activeSession()->projectPath, project);
    ASSERT_TRUE(runUntil([&] { return single()->isVisible(); }));
    EXPECT_EQ(single()->promptField()->labelText(), u"输入");

    // The scripted agent's events stream into the conversation while the run goes on.
    sendThroughInput(single(), QStringLiteral("看看项目里有什么"));
    // Waiting for the agent's first words proves that the run has started, which the label and
    // activity checks below depend on.
    ASSERT_TRUE(runUntil([&] { return shows(single(), QStringLiteral("我先看一下项目目录的结构")); }))
        << shownText(single()).toStdString();
    // The input's label tells the two modes apart: 输入 starts a run, 更正输入 corrects the one under
    // way. It has to switch back once the run has ended.
    EXPECT_EQ(single()->promptField()->labelText(), u"更正输入");
    EXPECT_TRUE(single()->activityStatus()->isVisible());

    // Text sent while it runs is a correction, answered within the same run.
    sendThroughInput(single(), QStringLiteral("只看 src 目录"));
    // The reply quotes the correction, so this cannot be met by the answer to the first prompt.
    ASSERT_TRUE(runUntil([&] { return shows(single(), QStringLiteral("收到更正：「只看 src 目录」")); }))
        << shownText(single()).toStdString();

    // Stop it from the activity line. The backend ends the run a moment after it answers the stop, so the
    // session shows as stopping until the list is refreshed.
    ASSERT_TRUE(runUntil([&] { return single()->activityStatus()->stopButton()->isEnabled(); }));
    single()->activityStatus()->stopButton()->click();
    // The button going disabled shows that the stop was taken up. Without this, settled() could
    // pass before the operation had begun.
    ASSERT_TRUE(runUntil([&] { return !single()->activityStatus()->stopButton()->isEnabled(); }));
    ASSERT_TRUE(settled());
    // The backend has to be idle before the refresh. A list read too early would still say
    // stopping, and with a single click on refresh the wait below could run out.
    ASSERT_TRUE(
        backend.backend().waitUntilIdle(state()->activeSession()->sessionId.toStdString(), std::chrono::seconds(30)));
    toolbar()->controls()->refreshButton()->click();
    ASSERT_TRUE(runUntil([&] { return !state()->activeSession()->hasRunningExecution(); }));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(runUntil([&] { return shows(single(), QStringLiteral("interrupted")); }))
        << shownText(single()).toStdString();
    EXPECT_FALSE(single()->activityStatus()->isVisible());
    EXPECT_EQ(single()->promptField()->labelText(), u"输入");
    // Checked last, so that it covers creating, prompting, correcting and stopping together.
    EXPECT_FALSE(home()->errorLabel()->isVisible()) << home()->errorLabel()->text().toStdString();
}

TEST_F(HomeScreenEndToEnd, AToolOutputOpensInFullAndFoldsAgain)
{
    // The agent lists the project folder in chunks of four lines; the conversation keeps the last line.
    const QString project = backend.makeProject(QStringLiteral("many"));
    QString listing;
    for (int i = 1; i <= 18; ++i) {
        // Two digits padded with zero: 1 gives file-01.txt and 18 gives file-18.txt. Sorting by
        // name then equals counting order, which the comparison with listing relies on.
        const QString name = QStringLiteral("file-%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        // The temporary QFile creates an empty file and closes it at the end of the statement.
        QFile(project + u'/' + name).open(QIODevice::WriteOnly);
        listing += name + u'\n';
    }
    // Created on the backend before signing in, so the window finds the session by itself and no
    // dialog is needed.
    backend.backend().createSession(devserver::Json{{"request_id", "many"}, {"project_path", project.toStdString()}});
    ASSERT_NO_FATAL_FAILURE(openSignedIn());
    ASSERT_TRUE(runUntil([&] { return single()->isVisible(); }));
    sendThroughInput(single(), QStringLiteral("列出文件"));
    ASSERT_TRUE(runUntil([&] { return shows(single(), QStringLiteral("目录里共有 18 项")); }))
        << shownText(single()).toStdString();

    EventListView *list = single()->eventList();
    const DisplayedEvents &rows = list->rows();
    std::size_t output = DisplayedEvents::none;
    for (std::size_t row = rows.firstRow(); row != DisplayedEvents::none; row = rows.nextRow(row)) {
        // There is no break, so the last tool output wins if there are several.
        if (rows.entry(row).kind == u"tool_output")
            output = row;
    }
    ASSERT_NE(output, DisplayedEvents::none);
    // Eighteen names make four chunks of four and one of two, and the last line of the last chunk
    // is file-18.txt.
    EXPECT_EQ(list->rowText(output), QStringLiteral("file-18.txt"));

    // "展开" at the end of the entry's header line.
    const auto findToggle = [&]() -> std::optional<QPoint> {
        // Probes from the right edge leftwards in steps of two pixels, four below the entry's top,
        // until the list reports the toggle there. The rectangle is read on each call because the
        // entry's size changes when the box opens. Gives nullopt when no point hits.
        const QRect entry = list->rowRect(output);
        for (int x = entry.right(); x > entry.left(); x -= 2) {
            if (list->targetAt(QPoint(x, entry.top() + 4)).kind == EventListItem::Target::Kind::toggleOutput)
                return QPoint(x, entry.top() + 4);
        }
        return std::nullopt;
    };
    std::optional<QPoint> toggle = findToggle();
    ASSERT_TRUE(toggle);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, *toggle);
    ToolOutputBox *box = list->toolOutputBox(output);
    ASSERT_TRUE(box);
    // The box exists at once but its text is loaded afterwards. Comparing before loading ends
    // would see an incomplete text.
    ASSERT_TRUE(runUntil([&] { return !box->loading(); }));
    // The full output must hold all 18 lines, including the newline after the last, where the
    // folded entry showed one.
    EXPECT_EQ(box->textView()->toPlainText(), listing);
    EXPECT_TRUE(box->isVisible());
    EXPECT_GT(list->rowRect(output).height(), box->height()) << "the entry makes room for the box";

    // "收起" in the same place folds it.
    const QPointer<ToolOutputBox> watched(box);
    // Searched again, since the first point was measured on the folded entry.
    toggle = findToggle();
    ASSERT_TRUE(toggle);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, *toggle);
    // The list gives up the box within the click itself, although the widget may live a little
    // longer.
    EXPECT_EQ(list->toolOutputBox(output), nullptr);
    // Deleted on the next turn of the event loop (the box may be the one asking to fold).
    EXPECT_TRUE(runUntil([&] {
        // Qt holds deferred deletions back until control returns to the right event loop level.
        // Sending them explicitly lets the box go while this test is still running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watched.isNull();
    })) << "nothing of the output stays";
}

TEST_F(HomeScreenEndToEnd, FourTilesFollowFourSessionsRunningAtOnce)
{
    for (const char *name : {"alpha", "beta", "gamma", "delta"})
        backend.backend().createSession(devserver::Json{
            {"request_id", name}, {"project_path", backend.makeProject(QString::fromLatin1(name)).toStdString()}});
    ASSERT_NO_FATAL_FAILURE(openSignedIn());

    ToolbarControls *controls = toolbar()->controls();
    // Segment 2 is the layout of four tiles and segment 1, used further down, that of two.
    controls->layoutSwitch()->segmentButton(2)->click();
    ASSERT_TRUE(runUntil([&] { return home()->mainArea() == home()->tilesPanel(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(home()->tilesPanel()->shownTileIndexes(), (std::vector<int>{0, 1, 2, 3}));
    // A set drops repeats: if two tiles had the same session, fewer than four entries would be
    // left.
    std::set<QString> shownSessions;
    for (int i = 0; i < 4; ++i)
        shownSessions.insert(state()->workspaceLayout().selectedSessionId(i).value_or(QString()));
    EXPECT_EQ(shownSessions.size(), 4u) << "each tile shows another session";

    // The agent waits until every tile has sent its prompt, so that all four run at once.
    backend.backend().setAgentPaused(true);
    // Must come after the pause. Otherwise the first run could end before the last prompt is sent,
    // and the count of four might never be reached.
    for (int i = 0; i < 4; ++i)
        sendThroughInput(home()->tilesPanel()->tile(i)->conversationPanel(), QStringLiteral("第 %1 块").arg(i + 1));
    ASSERT_TRUE(runUntil([&] {
        int running = 0;
        // Counts what the client knows, not what the backend does: each running session adds one,
        // so 4 means news of every run has reached the state.
        for (const SessionSummary &session : *state()->sessions())
            running += session.hasRunningExecution();
        return running == 4;
    }));
    backend.backend().setAgentPaused(false);
    for (int i = 0; i < 4; ++i) {
        SessionConversationPanel *panel = home()->tilesPanel()->tile(i)->conversationPanel();
        // Each tile has its own number, 第 1 块 for tile 0 up to 第 4 块 for tile 3, so an event
        // stream that ended up in the wrong tile would be noticed.
        EXPECT_TRUE(runUntil([&] { return shows(panel, QStringLiteral("收到：「第 %1 块」").arg(i + 1)); }))
            << "tile " << i << ":\n"
            << shownText(panel).toStdString();
    }
}

TEST_F(HomeScreenEndToEnd, TheLayoutIsRememberedAndItsTilesAreLiveAfterTheNextSignIn)
{
    // Two sessions with a finished run each.
    for (const char *name : {"alpha", "beta"}) {
        const QString project = backend.makeProject(QString::fromLatin1(name));
        const std::string id =
            backend.backend()
                .createSession(devserver::Json{{"request_id", name}, {"project_path", project.toStdString()}})
                .data["session_id"];
        // The request id differs from the session's, "alpha-run" beside "alpha", and from the
        // other session's run.
        backend.backend().createExecution(
            id, devserver::Json{{"request_id", std::string(name) + "-run"}, {"prompt", std::string("说说 ") + name}});
        // Both runs end before the sign-in, so what the tiles show later is history and not a live
        // stream.
        ASSERT_TRUE(backend.backend().waitUntilIdle(id, std::chrono::seconds(30)));
    }
    ASSERT_NO_FATAL_FAILURE(openSignedIn());
    toolbar()->controls()->layoutSwitch()->segmentButton(1)->click();
    ASSERT_TRUE(runUntil([&] { return home()->mainArea() == home()->tilesPanel(); }));
    ASSERT_TRUE(settled());
    // One step up from the default size, which the second window has to show as 110%.
    toolbar()->controls()->increaseFontButton()->click();
    // The same order as in TearDown(): the state is released while the window still exists.
    // TearDown() later does this for the second window.
    release(*state());
    app.reset();

    // This window is built anew, so the layout and font size checked below can only come from what
    // the first one saved.
    ASSERT_NO_FATAL_FAILURE(openSignedIn());
    EXPECT_EQ(toolbar()->controls()->layoutSwitch()->selectedIndex(), 1);
    EXPECT_EQ(toolbar()->controls()->fontScaleLabel()->text(), u"110%");
    ASSERT_EQ(home()->mainArea(), home()->tilesPanel());
    // Both tiles show their session's history without being touched.
    for (int i = 0; i < 2; ++i) {
        SessionConversationPanel *panel = home()->tilesPanel()->tile(i)->conversationPanel();
        // The text stops before the name and has no closing quote, so it matches the reply to 说说
        // alpha as well as to 说说 beta.
        EXPECT_TRUE(runUntil([&] { return shows(panel, QStringLiteral("收到：「说说")); }))
            << "tile " << i << ":\n"
            << shownText(panel).toStdString();
    }
}

// The top-up pages in the embedded browser view, opened from the toolbar as the operator does.
class ToolbarTopUpEndToEnd : public HomeScreenEndToEnd {
protected:
    // Static for the same reason as options(): its result goes to the base constructor. It keeps
    // the slower steps and adds an account holding 5.0, the 余额 5 the button shows first.
    static devserver::Options withNewApiAccount()
    {
        devserver::Options options = HomeScreenEndToEnd::options();
        options.newApiAccount = true;
        options.newApiBalance = 5.0;
        return options;
    }

    ToolbarTopUpEndToEnd() : HomeScreenEndToEnd(withNewApiAccount())
    {
        // Registered during construction, before a test can open the window and with it a web
        // view.
        engine::WebViewPlugin::registerWithRegistrar(&registrar, QStringLiteral(WEBVIEW_MODULE));
    }

    // Destroyed before the base's members, but TearDown() has already removed the window by then,
    // so the registrar outlives the views.
    engine::PluginRegistrar registrar{nullptr, nullptr};
};

TEST_F(ToolbarTopUpEndToEnd, PayingInTheBalancePageClosesItAndTheButtonShowsTheNewBalance)
{
    openSignedIn();
    QPushButton *balance = toolbar()->balanceButton();
    // The balance arrives after the sign-in, so visibility alone is not enough and the text is
    // awaited too.
    ASSERT_TRUE(runUntil([&] { return balance->isVisible() && balance->text() == QStringLiteral("余额 5"); }))
        << balance->text().toStdString();

    balance->click();
    QPointer<RechargeFrameDialog> dialog;
    // Dialog, frame view and web view become available one after another. The lookup is repeated
    // each turn, and the checks stop at the first part still missing.
    ASSERT_TRUE(runUntil([&] {
        dialog = app->findChild<RechargeFrameDialog *>();
        return dialog && dialog->frameView() && dialog->frameView()->viewReady();
    }));
    QWebEnginePage *page = webviewtest::page(*dialog->frameView()->webView());
    // A ready view does not mean a loaded page. The click needs the document to be complete and
    // the pay button to be in it.
    ASSERT_TRUE(webviewtest::waitForScript(
        page, QStringLiteral("document.readyState === 'complete' && !!document.querySelector('#pay')")));
    ASSERT_TRUE(
        webviewtest::clickElement(webviewtest::webEngineView(*dialog->frameView()->webView()), QStringLiteral("#pay")));

    // The dialog pointer turns null by itself once the dialog is destroyed, so this waits for its
    // deletion and not just for it to be hidden.
    EXPECT_TRUE(runUntil([&] { return !dialog; })) << "the page's report of the payment closes the dialog";
    // The test enters no amount: the page's own choice adds 10 to the 5 from the options, giving
    // 15. The button has to follow without a click on refresh.
    EXPECT_TRUE(runUntil([&] { return balance->text() == QStringLiteral("余额 15"); }))
        << balance->text().toStdString();
}

} // namespace
