/*
 * Supplies a SessionHomeView with data and callbacks held in memory. The accessors look into the
 * harness's maps each time they are called, so a caller changes a map entry and renders again to
 * show new state. The actions append a line to the harness's call list, apart from pasting an
 * image, which answers false. Both sets of lambdas point into the harness, so it must outlive the
 * view and stay at its address. The session list and the screen inputs use fixed times, which
 * keeps results equal from run to run.
 */
#include "home_fixtures.h"

#include "conversation_fixtures.h"

#include <vector>

namespace homefixtures {

namespace {

// QCoro::Task starts running at the call, so the line is in the list before the caller awaits
// anything. The text is taken by value, which gives the coroutine its own copy.
QCoro::Task<> recorded(QStringList *calls, QString call)
{
    calls->append(call);
    co_return;
}

// Completes at once with false and leaves no line in the calls, so a test can't see from them that
// a paste was asked for.
QCoro::Task<bool> noImage()
{
    co_return false;
}

} // namespace

SessionAccessors HomeHarness::accessors()
{
    return SessionAccessors{
        .promptController =
            [this](const QString &id) {
                // Indexing adds a null entry for a new id, and the reference lets it be filled in
                // place. Later calls with that id give the same controller, so its text survives a
                // new render or a new view.
                std::unique_ptr<EditableText> &prompt = prompts[id];
                if (!prompt)
                    prompt = std::make_unique<EditableText>();
                return prompt.get();
            },
        .pendingImages =
            [this](const QString &id) {
                // Looked up with find(), as indexing would add a null list for an unknown id. The
                // caller gets an empty list instead.
                const auto found = images.find(id);
                return found != images.end() ? found->second : emptyPendingChatImageList();
            },
        .events =
            [this](const QString &id) {
                const auto found = events.find(id);
                return found != events.end() ? found->second : emptySessionEventList();
            },
        .olderEvents =
            [this](const QString &id) {
                const auto found = olderEvents.find(id);
                return found != olderEvents.end() ? std::optional(found->second) : std::nullopt;
            },
        .runningSince =
            [](const SessionSummary &session) {
                // Inputs made by inputs() have their clock at 09:01:30, so a running session has
                // been at it for 90 seconds.
                return session.hasRunningExecution()
                    ? std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(9, 0)))
                    : std::nullopt;
            },
        .attention =
            [this](const QString &id) {
                const auto found = attention.find(id);
                return found != attention.end() ? found->second : SessionAttention{};
            },
    };
}

SessionHomeActions HomeHarness::actions()
{
    // The lambdas keep the list's address, so a test may clear the list between steps and go on
    // recording. They keep the name as a bare pointer too, which is why it has to be a string
    // literal.
    QStringList *log = &calls;
    const auto record = [log](const char *name) { return [log, name] { log->append(QLatin1String(name)); }; };
    const auto recordId = [log](const char *name) {
        return [log, name](const QString &id) { log->append(QLatin1String(name) + u' ' + id); };
    };
    return SessionHomeActions{
        .showModelAccessDialog = record("showModelAccessDialog"),
        .showGiteeAiRechargeDialog = record("showGiteeAiRechargeDialog"),
        .showNewApiRechargeDialog = record("showNewApiRechargeDialog"),
        .refreshSessions = record("refreshSessions"),
        .openMaltroveWebsite = record("openMaltroveWebsite"),
        .createSession = [log](QString folder) { return recorded(log, QStringLiteral("createSession ") + folder); },
        .openSession = [log](QString id) { return recorded(log, QStringLiteral("openSession ") + id); },
        .setWorkspaceLayoutMode =
            [log](WorkspaceLayoutMode mode) {
                // Logs the number of tiles, not the enum's value: fourGrid gives
                // "setWorkspaceLayoutMode 4".
                log->append(QStringLiteral("setWorkspaceLayoutMode %1").arg(tileCount(mode)));
            },
        .setWorkspaceTileSession =
            [log](int tile, const QString &id) {
                log->append(QStringLiteral("setWorkspaceTileSession %1 %2").arg(tile).arg(id));
            },
        .toggleWorkspaceTileMaximized =
            [log](int tile) { log->append(QStringLiteral("toggleWorkspaceTileMaximized %1").arg(tile)); },
        .increaseWorkspaceFontScale = record("increaseWorkspaceFontScale"),
        .decreaseWorkspaceFontScale = record("decreaseWorkspaceFontScale"),
        .toggleWorkspaceColorMode = record("toggleWorkspaceColorMode"),
        .toggleWorkspaceNotifications = record("toggleWorkspaceNotifications"),
        .sendPrompt = record("sendPrompt"),
        .sendPromptForSession = recordId("sendPromptForSession"),
        .pastePromptImageForSession = [](const QString &) { return noImage(); },
        .removePendingChatImageForSession =
            [log](const QString &id, const QString &image) {
                log->append(QStringLiteral("removePendingChatImageForSession %1 %2").arg(id, image));
            },
        .stopActiveSession = record("stopActiveSession"),
        .stopSessionById = recordId("stopSessionById"),
        .stopAllSessions = record("stopAllSessions"),
    };
}

std::shared_ptr<const SessionSummaryList> sessions(int count)
{
    static const char16_t *const titles[] = {u"修复登录页面在窄屏下按钮重叠的问题", u"Add retry to the upload client",
                                             u"整理构建脚本", u"Write the release notes for 0.4"};
    SessionSummaryList list;
    for (int i = 0; i < count; ++i) {
        SessionSummary session = i == 0 ? conversationfixtures::runningSummary(QStringLiteral("s%1").arg(i + 1))
                                        : conversationfixtures::idleSummary(QStringLiteral("s%1").arg(i + 1));
        // The titles start over after four, so a fifth session has the first one's title; ids and
        // folders stay distinct.
        session.title = QString::fromUtf16(titles[i % 4]);
        session.projectPath = QStringLiteral("/home/dev/project-%1").arg(i + 1);
        // Ten minutes older per step: s1 has 1714550000, s2 1714549400. List order is therefore
        // newest first.
        session.lastActiveAtUnix = 1714550000 - i * 600;
        list.push_back(session);
    }
    return std::make_shared<const SessionSummaryList>(std::move(list));
}

SessionHomeInputs inputs(std::shared_ptr<const SessionSummaryList> sessions, WorkspaceLayoutMode mode)
{
    SessionHomeInputs in;
    in.capabilities.stopAll = true;
    in.sessions = sessions;
    // An empty list has no front, so the screen then has no active session.
    in.activeSession = sessions->empty() ? std::nullopt : std::optional(sessions->front());
    in.now = QDateTime(QDate(2024, 5, 1), QTime(9, 1, 30));
    if (in.activeSession && in.activeSession->hasRunningExecution())
        in.activeRunningSince = QDateTime(QDate(2024, 5, 1), QTime(9, 0));
    // Left empty even for a running session; a caller that wants a conversation in the single
    // layout sets it afterwards.
    in.activeEvents = emptySessionEventList();
    in.layout.setMode(mode);
    std::vector<QString> ids;
    for (const SessionSummary &session : *sessions)
        ids.push_back(session.sessionId);
    in.layout.ensureDefaults(std::nullopt, ids);
    // The layout in force and the preferred one are separate inputs. Both get the mode here, and a
    // test that wants them to differ changes one of them later.
    in.preferences = WorkspacePreferences::defaults().copyWith({.layoutMode = mode});
    return in;
}

} // namespace homefixtures
