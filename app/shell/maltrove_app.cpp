#include "shell/maltrove_app.h"

#include "controller/maltrove_app_state.h"
#include "core/detached_task.h"
#include "screens/login_view.h"
#include "screens/progress_ring.h"
#include "screens/signed_in_placeholder.h"
#include "shell/chat_image_clipboard.h"
#include "shell/engine_url_opener.h"
#include "shell/shell_screens.h"
#include "theme/maltrove_style.h"
#include "theme/maltrove_theme.h"

#include <QApplication>

#include <QStackedLayout>
#include <QVBoxLayout>

MaltroveApp::MaltroveApp(engine::BinaryMessenger *messenger, QWidget *parent)
    : QWidget(parent),
      clipboard(std::make_shared<ChatImageClipboard>(messenger)),
      mState(new MaltroveAppState(ControllerServices{engineUrlOpener(), clipboard,
                                                     std::make_shared<ShellScreens>(this, NewApiDefaults::read())},
                                  this)),
      mPages(new QStackedLayout(this))
{
    setWindowTitle(QStringLiteral("Maltrove"));

    mProgressPage = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(mProgressPage);
    progressLayout->addWidget(new ProgressRing(40, mProgressPage), 0, Qt::AlignCenter);

    mLoginView = new LoginView(
        mState->baseUrlController(), mState->adminKeyController(), [this] { startDetached(mState->connect()); }, this);
    mSignedInView = new SignedInPlaceholder(this);

    mPages->addWidget(mProgressPage);
    mPages->addWidget(mLoginView);
    mPages->addWidget(mSignedInView);

    connect(mState, &MaltroveAppState::changed, this, &MaltroveApp::render);
    render();
    mState->start();
}

MaltroveApp::~MaltroveApp()
{
    mState->teardown();
}

void MaltroveApp::applyThemeOfPreferences()
{
    const WorkspacePreferences &preferences = mState->workspacePreferences();
    const std::pair look(preferences.colorMode(), preferences.fontScale());
    if (mThemedLook == look)
        return;
    mThemedLook = look;
    applyTheme(*qApp, themeForWorkspacePreferences(preferences));
}

void MaltroveApp::render()
{
    applyThemeOfPreferences();
    if (mState->connecting() && !mState->bootstrapInfo()) {
        mPages->setCurrentWidget(mProgressPage);
    } else if (!mState->bootstrapInfo()) {
        mLoginView->render(mState->errorMessage(), mState->connecting());
        mPages->setCurrentWidget(mLoginView);
    } else {
        mSignedInView->render(*mState->bootstrapInfo());
        mPages->setCurrentWidget(mSignedInView);
    }
}
