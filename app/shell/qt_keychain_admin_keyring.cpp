/*
 * Reads, writes and deletes a backend's admin key as keyring jobs, each awaited as a coroutine.
 * The three methods differ in the job they create; finishedJob names the entry, starts the job and
 * yields its result, and outcomeOf reduces the library's error codes to the outcomes callers
 * handle.
 */
#include "shell/qt_keychain_admin_keyring.h"

#include "core/callback_awaiter.h"
#include "workspace/backend_address.h"

#include <qt6keychain/keychain.h>

namespace {

const QString serviceName = QStringLiteral("Maltrove");

struct JobResult {
    // Starts as an error, so a result nobody filled in cannot pass for success.
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

KeyringOutcome outcomeOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return KeyringOutcome::done;
    case QKeychain::EntryNotFound:
        return KeyringOutcome::notFound;
    // Every other failure, such as a denied or missing keyring, is reported alike, so callers can
    // tell it from an absent entry but not why it failed.
    default:
        return KeyringOutcome::unavailable;
    }
}

// Starts `job` for the backend's entry and resumes once it has finished; the job deletes itself after.
template<typename Job> auto finishedJob(Job *job, const QUrl &backend)
{
    job->setKey(backendAddressText(backend));
    return awaitCallback<JobResult>([job](auto report) {
        QObject::connect(job, &QKeychain::Job::finished, job, [job, report]() mutable {
            // Copied out inside the signal handler, while the job still exists. Only read jobs
            // carry text back, and only on success.
            JobResult result{job->error(), {}};
            if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
                if (result.error == QKeychain::NoError)
                    result.text = job->textData();
            }
            report(std::move(result));
        });
        // Started on a later event-loop turn by QtKeychain itself, so the result never comes inside start().
        job->start();
    });
}

} // namespace

QCoro::Task<KeyringRead> QtKeychainAdminKeyring::readKey(QUrl backend)
{
    const JobResult result = co_await finishedJob(new QKeychain::ReadPasswordJob(serviceName), backend);
    // Trimming serves only the emptiness test below; a key with surrounding spaces is returned as
    // stored.
    KeyringRead read{outcomeOf(result.error), result.text};
    // An entry holding nothing is no key.
    if (read.outcome == KeyringOutcome::done && read.key.trimmed().isEmpty())
        read = {KeyringOutcome::notFound, {}};
    co_return read;
}

QCoro::Task<KeyringOutcome> QtKeychainAdminKeyring::storeKey(QUrl backend, QString key)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName);
    // The text must be set before finishedJob starts the job.
    job->setTextData(key);
    const JobResult result = co_await finishedJob(job, backend);
    co_return outcomeOf(result.error);
}

QCoro::Task<KeyringOutcome> QtKeychainAdminKeyring::forgetKey(QUrl backend)
{
    // Deleting an entry that does not exist gives notFound rather than done.
    const JobResult result = co_await finishedJob(new QKeychain::DeletePasswordJob(serviceName), backend);
    co_return outcomeOf(result.error);
}
