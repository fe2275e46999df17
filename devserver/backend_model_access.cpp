// Model access (the main channel and both providers) and the launch that waits for it.
#include "backend.h"

#include "machine.h"

namespace devserver {

Outcome Backend::getMainChannel()
{
    std::lock_guard lock(mMutex);
    return Outcome::ok(mModelAccess.mainChannel());
}

Outcome Backend::saveMainChannel(const Json &body)
{
    std::lock_guard lock(mMutex);
    Outcome saved = mModelAccess.saveMainChannel(body);
    // A launch may have been waiting for just this configuration, so it is tried at once; a
    // refused save changes nothing for it.
    if (saved.isOk()) {
        settlePendingLaunchLocked();
    }
    return saved;
}

Outcome Backend::getNewApiConnection()
{
    std::lock_guard lock(mMutex);
    return Outcome::ok(mModelAccess.newApiConnection());
}

Outcome Backend::registerNewApi(const Json &body)
{
    std::lock_guard lock(mMutex);
    Outcome registered = mModelAccess.registerNewApi(body);
    if (registered.isOk()) {
        settlePendingLaunchLocked();
    }
    return registered;
}

Outcome Backend::getGiteeAiConnection(const std::string &publicBaseUrl)
{
    std::lock_guard lock(mMutex);
    return Outcome::ok(mModelAccess.giteeAiConnection(publicBaseUrl));
}

Outcome Backend::getGiteeAiSubscription()
{
    std::lock_guard lock(mMutex);
    return Outcome::ok(mModelAccess.giteeAiSubscription());
}

Json Backend::pendingLaunchLocked() const
{
    if (!mPendingLaunch) {
        return nullptr;
    }
    // The status names what is still lacking: the configuration, or, once that exists, the
    // balance. Expiry isn't tested here, so bootstrap settles the launch first.
    return Json{{"launch_request_id", mPendingLaunch->id},
                {"status", mModelAccess.configured() ? "waiting_balance" : "waiting_model_access"},
                {"project_path", mPendingLaunch->options.projectPath},
                {"focus", true},
                {"created_at_unix", mPendingLaunch->createdAtUnix},
                {"updated_at_unix", mPendingLaunch->createdAtUnix},
                {"expires_at_unix", mPendingLaunch->expiresAtUnix}};
}

void Backend::settlePendingLaunchLocked()
{
    if (!mPendingLaunch) {
        return;
    }
    // The last second still counts: a launch created at 1000 expires at 4600, can start at 4600
    // and is dropped at 4601.
    if (nowUnix() > mPendingLaunch->expiresAtUnix) {
        mPendingLaunch.reset();
        return;
    }
    if (!mModelAccess.launchMayStart()) {
        return;
    }
    // Copied before the reset destroys the original. Clearing it before anything starts means a
    // launch is used at most once, even if its folder turns out to be gone.
    const PendingLaunch launch = *mPendingLaunch;
    mPendingLaunch.reset();
    if (!isDirectory(launch.options.projectPath)) {
        return; // the folder went away while the launch waited; there is nothing to start
    }
    Session &session = createSessionLocked(launch.options.projectPath);
    // Without a prompt the launch just opens a session, with no execution in it.
    if (!launch.options.prompt.empty()) {
        startExecutionLocked(session, launch.options.prompt, Json::array());
    }
}

} // namespace devserver
