// Renders the home screen at 1280 x 720 in each of its states into PNG files for looking at by eye, in
// light and dark at font scales 0.85 and 1.3: a live session in the single layout, two columns, four
// tiles, four tiles whose sessions need the operator in different ways (running, finished and unseen,
// failed, stalled), a maximised tile, a narrow window (700 wide), the two session dialogs, the busy state,
// the error line with the pending-launch banner, and the opening overlay.
//   home_gallery [output directory, default /tmp]
#include "conversation_fixtures.h"
#include "home_fixtures.h"

#include "screens/dialogs/create_session_dialog.h"
#include "screens/dialogs/recent_sessions_dialog.h"
#include "screens/home/session_home_view.h"
#include "session/session_recency.h"
#include "theme/maltrove_style.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <functional>

namespace fixtures = conversationfixtures;

namespace {

// One picture to take: the name goes into the file name and the size is that of the window. An
// empty dialog function means that the screen is drawn alone.
struct State {
    const char *name;
    QSize size;
    // Runs on freshly made inputs just before they are rendered. It may also change the harness,
    // since the view reads that during the render.
    std::function<void(SessionHomeInputs &)> arrange;
    // Opens a dialog over the screen and gives it, to be drawn over the screen's picture.
    std::function<QDialog *(SessionHomeView &, const SessionHomeInputs &)> dialog;
};

// Sets the mode in the layout and in the preferences, then offers the ids of the current list for
// the tiles. A state that replaces the list must do so before calling this.
void withLayout(SessionHomeInputs &in, WorkspaceLayoutMode mode)
{
    in.layout.setMode(mode);
    std::vector<QString> ids;
    for (const SessionSummary &session : *in.sessions)
        ids.push_back(session.sessionId);
    in.layout.ensureDefaults(std::nullopt, ids);
    in.preferences = in.preferences.copyWith({.layoutMode = mode});
}

// The screen's picture with the dialog drawn centred over it on the barrier's dimming.
QPixmap composite(QWidget &window, QDialog *dialog)
{
    // A dialog is a window of its own, so grabbing the screen leaves it out and it has to be drawn
    // separately.
    QPixmap picture = window.grab();
    if (!dialog)
        return picture;
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 138));
    const QPixmap front = dialog->grab();
    // A 400 x 300 dialog over 1280 x 720 starts at 440, 210. One larger than the screen gets a
    // negative offset and loses its edges evenly.
    painter.drawPixmap((picture.width() - front.width()) / 2, (picture.height() - front.height()) / 2, front);
    return picture;
}

} // namespace

int main(int argc, char **argv)
{
    // Still pictures: the activity line is drawn at full opacity.
    qputenv("MALTROVE_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();

    homefixtures::HomeHarness harness;
    // The list is shared by the whole run and const, so a state that needs other sessions works on
    // a copy.
    const auto sessions = homefixtures::sessions(4);
    for (int i = 0; i < 4; ++i) {
        const QString id = sessions->at(i).sessionId;
        harness.events[id] = i == 0 ? fixtures::galleryEvents() : fixtures::realisticEvents(40, id, i);
        // The accessors made here are thrown away, but the controller they create stays in the
        // harness, where the views built later find it with this text.
        harness.accessors().promptController(id)->setText(i == 0 ? QStringLiteral("再检查一下暗色主题下的对比度。")
                                                                 : QString());
    }
    harness.images[QStringLiteral("s1")] = fixtures::galleryImages();

    // The order of the fields is name, size, arrange, dialog. The closing {} is an empty function,
    // which the loop tests before calling.
    const std::vector<State> states = {
        {"single-live", {1280, 720}, [](SessionHomeInputs &) {}, {}},
        {"two-columns",
         {1280, 720},
         [](SessionHomeInputs &in) { withLayout(in, WorkspaceLayoutMode::twoColumns); },
         {}},
        {"four-tiles", {1280, 720}, [](SessionHomeInputs &in) { withLayout(in, WorkspaceLayoutMode::fourGrid); }, {}},
        {"attention-tiles",
         {1280, 720},
         [&harness](SessionHomeInputs &in) {
             // Copied, because the states that follow still use the original. The first session
             // keeps running, so the four tiles show four different conditions.
             SessionSummaryList list = *in.sessions;
             list[1].currentExecutionStatus = QStringLiteral("completed");
             list[2].currentExecutionStatus = QStringLiteral("failed");
             list[3] = fixtures::runningSummary(list[3].sessionId);
             // The new running summary brings its own title. The old one can still be read here
             // because in.sessions is replaced only on the next line.
             list[3].title = in.sessions->at(3).title;
             in.sessions = std::make_shared<const SessionSummaryList>(std::move(list));
             withLayout(in, WorkspaceLayoutMode::fourGrid);
             // Kept in the harness rather than in the inputs, so it would outlast this picture if
             // the loop did not set the attention anew each time.
             harness.attention[QStringLiteral("s2")] = {SessionAttentionState::finishedUnseen, true};
             harness.attention[QStringLiteral("s3")] = {SessionAttentionState::failed, true};
             harness.attention[QStringLiteral("s4")] = {SessionAttentionState::stalled, true};
         },
         {}},
        {"maximised-tile",
         {1280, 720},
         [](SessionHomeInputs &in) {
             withLayout(in, WorkspaceLayoutMode::fourGrid);
             // Tiles count from 0, so this enlarges the second one.
             in.layout.toggleMaximizedTile(1);
         },
         {}},
        {"narrow", {700, 720}, [](SessionHomeInputs &in) { withLayout(in, WorkspaceLayoutMode::twoColumns); }, {}},
        {"create-dialog",
         {1280, 720},
         [](SessionHomeInputs &in) { in.initialProjectFolder = QStringLiteral("/home/dev/maltrove-web"); },
         [](SessionHomeView &view, const SessionHomeInputs &in) {
             return new CreateSessionDialog(in.initialProjectFolder, &view);
         }},
        {"recent-dialog",
         {1280, 720},
         [](SessionHomeInputs &) {},
         [&harness](SessionHomeView &view, const SessionHomeInputs &in) {
             // Reading the active session without a check relies on the list of four, which makes
             // inputs() set one.
             return new RecentSessionsDialog(sortedRecentSessions(*in.sessions), in.activeSession->sessionId,
                                             harness.accessors().attention, &view);
         }},
        {"busy", {1280, 720}, [](SessionHomeInputs &in) { in.busy = true; }, {}},
        {"error-and-banner",
         {1280, 720},
         [](SessionHomeInputs &in) {
             in.errorText = QStringLiteral("无法连接 Maltrove 后端");
             in.userActionText =
                 QStringLiteral("NewAPI 已接入，请点击上方“余额”进行充值；充值到账后将自动开始当前任务。");
             // The loop sets the connection before it calls arrange, so there is a value to change
             // here.
             in.newApiConnection->balance = 0;
         },
         {}},
        {"opening-overlay",
         {1280, 720},
         [](SessionHomeInputs &in) { in.openingText = QStringLiteral("已检测到余额，正在启动任务..."); },
         {}},
    };

    // Two colour modes, two scales and eleven states make 44 pictures.
    for (auto mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        for (double scale : {0.85, 1.3}) {
            const WorkspacePreferences preferences(WorkspaceLayoutMode::single, scale, mode);
            // Applied before the widgets of this round are built, so they start out with its
            // colours and font scale.
            applyTheme(app, themeForWorkspacePreferences(preferences));
            for (const State &state : states) {
                QWidget window;
                window.setAutoFillBackground(true);
                auto *view = new SessionHomeView(harness.accessors(), harness.actions(), &window);
                window.resize(state.size);
                view->resize(state.size);
                SessionHomeInputs in = homefixtures::inputs(sessions);
                // Starts from the running first session again, which drops what an earlier state
                // put there.
                harness.attention = {{QStringLiteral("s1"), {SessionAttentionState::running, false}}};
                in.preferences = preferences;
                // The single layout takes the active conversation from the inputs, which come with
                // an empty one, whereas tiles ask the harness by session id.
                in.activeEvents = harness.events[QStringLiteral("s1")];
                in.newApiConnection = NewApiConnectionStatus{.connected = true, .balance = 12.5};
                in.giteeAiConnection = GiteeAiConnectionStatus{.connected = true};
                in.giteeAiSubscription = GiteeAiSubscriptionInfo{.usageExpiredAt = 1717200000};
                // Comes after the common values so that a state can override them, and before
                // render(), which is what shows them.
                state.arrange(in);
                view->render(in);
                window.show();
                app.processEvents();
                // The dialog is opened once the screen has been rendered and shown, and gets the
                // same inputs.
                QDialog *dialog = state.dialog ? state.dialog(*view, in) : nullptr;
                if (dialog)
                    dialog->show();
                // Handling one event can post another, as a layout does when it asks for a
                // repaint, so several rounds are run before the picture is taken.
                for (int i = 0; i < 3; ++i)
                    app.processEvents();
                // The scale is written as a whole percentage: the busy state in dark at 1.3 gives
                // maltrove-home-busy-dark-130.png.
                const QString file =
                    QStringLiteral("%1/maltrove-home-%2-%3-%4.png")
                        .arg(directory, QLatin1String(state.name), QLatin1String(workspaceColorModeName(mode)))
                        .arg(qRound(scale * 100));
                if (!composite(window, dialog).save(file)) {
                    qCritical("cannot write %s", qPrintable(file));
                    return 1;
                }
                qInfo("%s", qPrintable(file));
                // Does nothing when there is no dialog. A dialog that is a child of the view
                // leaves its parent on deletion, so the window's end doesn't delete it again.
                delete dialog;
            }
        }
    }
    return 0;
}
