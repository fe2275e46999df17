// What is remembered per backend: the addresses signed in to, and each backend's tiles and folder.
#include "workspace/backend_address.h"
#include "workspace/backend_workspace.h"
#include "workspace/remembered_backends.h"

#include "settings_file.h"

#include <gtest/gtest.h>

namespace {

QUrl url(const char *text)
{
    return QUrl(QString::fromUtf8(text));
}

} // namespace

TEST(BackendAddress, SpellingsOfOneBackendGiveOneAddressAndItsName)
{
    const struct {
        const char *typed;
        const char *address;
        const char *name;
    } cases[] = {
        {"http://127.0.0.1:8888", "http://127.0.0.1:8888/", "127.0.0.1:8888"},
        {"HTTP://Build.LAN:8888/", "http://build.lan:8888/", "build.lan:8888"},
        {"http://build.lan:80/", "http://build.lan/", "build.lan:80"},
        {"https://build.lan:443/agents", "https://build.lan/agents/", "build.lan:443/agents"},
        {"http://operator:secret@build.lan:8888/?x=1#top", "http://build.lan:8888/", "build.lan:8888"},
        {"http://[::1]:9000/", "http://[::1]:9000/", "[::1]:9000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(backendAddressText(url(c.typed)), QString::fromUtf8(c.address));
        EXPECT_EQ(backendDisplayName(url(c.typed)), QString::fromUtf8(c.name));
    }
}

TEST(RememberedBackends, TheMostRecentFirstEachOnceAtMostFive)
{
    RememberedBackends backends;
    for (int i = 1; i <= 6; ++i)
        backends = backends.withSignIn(QUrl(QStringLiteral("http://host-%1:8888").arg(i)), i % 2 == 0);
    ASSERT_EQ(backends.size(), RememberedBackends::capacity);
    EXPECT_EQ(backends.entries().front(), (RememberedBackend{url("http://host-6:8888/"), true}));
    EXPECT_EQ(backends.entries().back().address, url("http://host-2:8888/"));

    // Signing in again to one of them, spelt otherwise, moves it to the front with its new flag.
    const RememberedBackends again = backends.withSignIn(url("http://HOST-4:8888"), false);
    EXPECT_EQ(again.size(), RememberedBackends::capacity);
    EXPECT_EQ(again.entries().front(), (RememberedBackend{url("http://host-4:8888/"), false}));
    EXPECT_EQ(again.entries()[1].address, url("http://host-6:8888/"));

    // Only the keys of backends that left the list altogether are left behind; a flag turned off is the
    // caller's own doing.
    const RememberedBackends fewer = backends.without(url("http://host-6:8888/")).withKeyInKeyring(url("http://host-4:8888/"), false);
    EXPECT_EQ(fewer.keysLeftBehind(backends), std::vector<QUrl>{url("http://host-6:8888/")});
    EXPECT_FALSE(fewer.keyInKeyring(url("http://host-4:8888/")));
    EXPECT_TRUE(fewer.keyInKeyring(url("http://host-2:8888/")));
}

TEST(RememberedBackends, StoredInTheSettingsFileWithoutDamagedEntries)
{
    EXPECT_TRUE(loadRememberedBackends().empty());
    const RememberedBackends saved({{url("http://b.lan:1/"), true}, {url("http://a.lan:2/"), false}});
    saveRememberedBackends(saved);
    EXPECT_EQ(loadRememberedBackends(), saved);
    saveRememberedBackends(saved.without(url("http://a.lan:2/")));
    EXPECT_EQ(loadRememberedBackends().size(), 1u);

    settingsfile::write("[sign_in]\nbackends\\size=4\nbackends\\1\\address=not an address\n"
                      "backends\\2\\address=http://ok.lan:1/\nbackends\\2\\key_in_keyring=maybe\n"
                      "backends\\3\\address=http://ok.lan:1\nbackends\\3\\key_in_keyring=true\n");
    EXPECT_EQ(loadRememberedBackends(), RememberedBackends({{url("http://ok.lan:1/"), false}}));
}

TEST(BackendWorkspace, EachBackendKeepsItsOwnTilesAndFolder)
{
    const QUrl alpha = url("http://alpha.lan:8888/");
    const QUrl beta = url("http://beta.lan:8888/");
    EXPECT_EQ(loadBackendWorkspace(alpha), BackendWorkspace{});

    // A folder with a comma and an equals sign: the file's format must not split or cut it.
    BackendWorkspace alphaWorkspace;
    alphaWorkspace.tileSessionIds = {QStringLiteral("a1"), std::nullopt, QStringLiteral("a3"), std::nullopt};
    alphaWorkspace.maximizedTileIndex = 2;
    alphaWorkspace.lastSuccessfulProjectPath = QStringLiteral("/home/运维/a, b=c");
    saveBackendWorkspace(alpha, alphaWorkspace);
    BackendWorkspace betaWorkspace;
    betaWorkspace.tileSessionIds[0] = QStringLiteral("b1");
    saveBackendWorkspace(url("http://BETA.lan:8888"), betaWorkspace);

    EXPECT_EQ(loadBackendWorkspace(alpha), alphaWorkspace);
    EXPECT_EQ(loadBackendWorkspace(beta), betaWorkspace);
    EXPECT_EQ(loadBackendWorkspace(url("http://gamma.lan:8888/")), BackendWorkspace{});
}

TEST(BackendWorkspace, TheFolderOfAnOlderFileGoesToTheFirstBackendSignedInTo)
{
    settingsfile::write("[workspace]\nlayout_mode=two_columns\nlast_successful_project_path=/srv/app\n");
    const QUrl first = url("http://first.lan:8888/");
    EXPECT_EQ(loadBackendWorkspace(first).lastSuccessfulProjectPath, QStringLiteral("/srv/app"));
    saveBackendWorkspace(first, loadBackendWorkspace(first));
    EXPECT_EQ(loadBackendWorkspace(first).lastSuccessfulProjectPath, QStringLiteral("/srv/app"));
    EXPECT_EQ(loadBackendWorkspace(url("http://second.lan:8888/")).lastSuccessfulProjectPath, std::nullopt);
    EXPECT_TRUE(settingsfile::contents().contains("layout_mode=two_columns"));
}

TEST(BackendWorkspace, OnlyTheMostRecentlyUsedBackendsAreKept)
{
    for (std::size_t i = 0; i <= backendWorkspaceCapacity; ++i) {
        BackendWorkspace workspace;
        workspace.tileSessionIds[0] = QStringLiteral("s%1").arg(i);
        saveBackendWorkspace(QUrl(QStringLiteral("http://host-%1:8888/").arg(i)), workspace);
    }
    EXPECT_EQ(loadBackendWorkspace(url("http://host-0:8888/")), BackendWorkspace{});
    EXPECT_EQ(loadBackendWorkspace(url("http://host-1:8888/")).tileSessionIds[0], QStringLiteral("s1"));
}
