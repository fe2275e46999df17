/*
 * Drives the sign-in screen as a user would and checks what it shows and which callbacks it makes.
 * Text travels through EditableText objects shared with the fields, while the remaining state
 * arrives in the inputs passed to render, and requests come back through the actions. One fixture
 * holds a view that is never shown and counts sign-ins; the other shows and activates a window
 * with three remembered backends and records each callback in a vector. In both, the text objects
 * and the recorders are declared before the view that refers to them, so they outlive it.
 */
#include "core/editable_text.h"
#include "screens/busy_button.h"
#include "screens/login_view.h"
#include "screens/remembered_backend_list.h"
#include "theme/maltrove_style.h"
#include "widgets/outlined_text_field.h"

#include <QApplication>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class LoginViewTest : public testing::Test {
protected:
    EditableText baseUrl{QStringLiteral("http://127.0.0.1:8888/")};
    EditableText adminKey;
    int connects = 0;
    // Only the connect action is given, so these tests must not trigger the ones for remembered
    // backends.
    LoginView view{&baseUrl, &adminKey, LoginViewActions{.connect = [this] { ++connects; }}};
};

TEST_F(LoginViewTest, ShowsTheLabelledFieldsBoundToTheControllerText)
{
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Maltrove"));
    QStringList fieldLabels;
    for (const OutlinedTextField *field : view.findChildren<OutlinedTextField *>())
        fieldLabels << field->labelText();
    // The comparison is of whole lists, so it also fixes the number of fields and the order in
    // which they are found.
    EXPECT_EQ(fieldLabels, QStringList({QStringLiteral("后端地址"), QStringLiteral("admin key")}));
    EXPECT_EQ(view.connectButton()->text(), u"登录");

    EXPECT_EQ(view.baseUrlField()->text(), u"http://127.0.0.1:8888/");
    // Typing must reach the bound text, and setting the bound text below must reach the field: one
    // check for each direction.
    QTest::keyClicks(view.adminKeyField(), QStringLiteral("abc"));
    EXPECT_EQ(adminKey.text(), u"abc");
    baseUrl.setText(QStringLiteral("http://other/"));
    EXPECT_EQ(view.baseUrlField()->text(), u"http://other/");
}

TEST_F(LoginViewTest, HidesTheKeyBehindBullets)
{
    EXPECT_EQ(view.adminKeyField()->echoMode(), QLineEdit::Password);
    view.adminKeyField()->setText(QStringLiteral("abc"));
    // displayText gives what is painted, one mask character per typed character, whereas text
    // would still return the key itself.
    EXPECT_EQ(view.adminKeyField()->displayText(), QStringLiteral("•••"));
}

TEST_F(LoginViewTest, EnterInTheKeyFieldSignsInUnlessBusy)
{
    view.render({});
    QTest::keyClick(view.adminKeyField(), Qt::Key_Return);
    EXPECT_EQ(connects, 1);
    view.render({.busy = true});
    QTest::keyClick(view.adminKeyField(), Qt::Key_Return);
    // The count stays at 1 from the idle press, so the press while busy asked for nothing.
    EXPECT_EQ(connects, 1);
}

TEST_F(LoginViewTest, ShowsTheErrorAndTheBusyRing)
{
    view.render({});
    // The view is never shown in this fixture, so isVisible would be false for every child;
    // isHidden tells whether the label itself was hidden.
    EXPECT_TRUE(view.errorLabel()->isHidden());
    EXPECT_TRUE(view.connectButton()->isEnabled());

    view.render({.errorMessage = QStringLiteral("请输入 admin key"), .busy = true});
    EXPECT_FALSE(view.errorLabel()->isHidden());
    EXPECT_EQ(view.errorLabel()->text(), u"请输入 admin key");
    for (const bool dark : {false, true}) {
        const MaltroveTheme theme = themeForWorkspacePreferences(WorkspacePreferences::defaults().copyWith(
            {.colorMode = dark ? WorkspaceColorMode::dark : WorkspaceColorMode::light}));
        // The theme is set on the whole application, and the label has to take the new error
        // colour without another render.
        applyTheme(*qApp, theme);
        // An unshown widget has not been polished yet, so this makes the style apply to it before
        // the palette is read.
        view.errorLabel()->ensurePolished();
        EXPECT_EQ(view.errorLabel()->palette().color(QPalette::WindowText), qcolor(theme.colorScheme.error));
    }
    // The loop only changed themes, so the busy render from before it is still in force.
    EXPECT_FALSE(view.connectButton()->isEnabled());
    EXPECT_TRUE(view.connectButton()->isBusy());

    view.render({});
    EXPECT_FALSE(view.connectButton()->isBusy());
    EXPECT_TRUE(view.connectButton()->isEnabled());
    QTest::mouseClick(view.connectButton(), Qt::LeftButton);
    // Nothing was clicked before this, so a count of 1 is this click alone and shows that the
    // button works again after being busy.
    EXPECT_EQ(connects, 1);
}

// The sign-in screen with remembered backends, recording what it asks of the controller.
class RememberedLoginViewTest : public testing::Test {
protected:
    // Focus and visibility checks need a window that is shown and active, hence the wait before
    // the first render. The check is an EXPECT because an ASSERT returns from its function, which
    // a constructor does not allow. The inputs member is declared last but is already initialised
    // when this body runs.
    RememberedLoginViewTest()
    {
        view.resize(480, 720);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        view.render(inputs);
    }

    static QUrl url(const char *text) { return QUrl(QString::fromLatin1(text)); }

    RememberedBackendList *list() const { return view.rememberedBackendList(); }
    // The rectangle is in viewport coordinates, so clicks at this point must be sent to the list's
    // viewport and not to the list. The row must exist.
    QPoint rowCentre(int row) const { return list()->visualItemRect(list()->item(row)).center(); }

    EditableText baseUrl{QStringLiteral("http://build.lan:8888/")};
    EditableText adminKey;
    std::vector<QUrl> chosen;
    std::vector<QUrl> forgotten;
    std::vector<bool> rememberChoices;
    LoginView view{&baseUrl, &adminKey,
                   LoginViewActions{
                       .connect = [] {},
                       .chooseBackend = [this](const QUrl &address) { chosen.push_back(address); },
                       .forgetBackend = [this](const QUrl &address) { forgotten.push_back(address); },
                       .setRememberKey = [this](bool remember) { rememberChoices.push_back(remember); },
                   }};
    // Only the second address is flagged as having a stored key, and it equals the initial text of
    // the address field, so the first render marks row 1 and shows the hint.
    LoginViewInputs inputs{
        .rememberedBackends = RememberedBackends({{url("http://workstation.lan:8888/"), false},
                                                  {url("http://build.lan:8888/"), true},
                                                  {url("https://agents.example.com/prefix/"), false}}),
        .keyringAvailability = KeyringAvailability::available,
    };
};

TEST_F(RememberedLoginViewTest, ListsTheRememberedAddressesMarkingTheOneInTheField)
{
    ASSERT_TRUE(list()->isVisible());
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->item(0)->text(), u"http://workstation.lan:8888/");
    EXPECT_EQ(list()->item(2)->text(), u"https://agents.example.com/prefix/");
    // Every row fits: no scrolling inside the list.
    EXPECT_GE(list()->height(), list()->visualItemRect(list()->item(2)).bottom());
    EXPECT_EQ(list()->currentRow(), 1);
    EXPECT_EQ(list()->item(1)->data(Qt::AccessibleDescriptionRole).toString(), u"已记住密钥，Delete 移除");
    // The field's address has its key in the keyring: the key may be left out.
    EXPECT_TRUE(view.storedKeyHint()->isVisible());

    // The mark and the hint follow the address as it is typed, in any spelling of it.
    view.baseUrlField()->setText(QStringLiteral("HTTP://Workstation.LAN:8888"));
    // Upper case and a missing final slash still match row 0. That address has no stored key, so
    // the hint goes although render was not called again.
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_FALSE(view.storedKeyHint()->isVisible());
    view.baseUrlField()->setText(QStringLiteral("http://elsewhere/"));
    // An unknown address is checked through the selection, because Qt keeps the current item and
    // the selected items separately.
    EXPECT_TRUE(list()->selectedItems().isEmpty());

    view.render({});
    EXPECT_FALSE(list()->isVisible());
}

TEST_F(RememberedLoginViewTest, ChoosingAndForgettingByMouseAndKeyboard)
{
    // A click on the address chooses it and hands the keyboard to the key field.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(2));
    // The count is asserted first because back() on an empty vector is undefined.
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.back(), url("https://agents.example.com/prefix/"));
    EXPECT_TRUE(view.adminKeyField()->hasFocus());

    // A click on the cross at the row's end forgets it and chooses nothing.
    const QRect row = list()->visualItemRect(list()->item(0));
    // Twenty pixels in from the right edge lies on the cross.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 20, row.center().y()));
    ASSERT_EQ(forgotten.size(), 1u);
    EXPECT_EQ(forgotten.back(), url("http://workstation.lan:8888/"));
    EXPECT_EQ(chosen.size(), 1u);

    // The keyboard: arrows move, Enter and Space choose, Delete forgets.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Space);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen.back(), url("https://agents.example.com/prefix/"));
    // Choosing a row hands focus to the key field, as the click showed, so the list takes it back
    // before the next key. Up then starts from the third row, where Down ended, and lands on the
    // second.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Up);
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen.back(), url("http://build.lan:8888/"));
    list()->setFocus();
    // Delete acts on the row that Return has just chosen, still the current one.
    QTest::keyClick(list(), Qt::Key_Delete);
    ASSERT_EQ(forgotten.size(), 2u);
    EXPECT_EQ(forgotten.back(), url("http://build.lan:8888/"));
}

TEST_F(RememberedLoginViewTest, TabGoesThroughTheScreenInTheOrderShown)
{
    view.baseUrlField()->setFocus();
    // The keyring is available in the fixture's inputs, so the box is enabled and takes its turn,
    // and the note about a missing keyring is not among the stops.
    const std::vector<QWidget *> order{list(), view.adminKeyField(), view.rememberKeyBox(), view.connectButton()};
    for (QWidget *next : order) {
        // The key goes to whatever has focus now, so each step starts where the last one landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
    }
}

TEST_F(RememberedLoginViewTest, TheCheckBoxTellsWhenTheKeyringCannotBeUsed)
{
    // An unknown state is treated as usable. The unavailable case must stay last, because the
    // checks after the loop rely on the view it leaves rendered.
    const struct {
        KeyringAvailability availability;
        bool enabled;
    } cases[] = {
        {KeyringAvailability::unknown, true},
        {KeyringAvailability::available, true},
        {KeyringAvailability::unavailable, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.availability));
        inputs.keyringAvailability = c.availability;
        // Asked for in each case, so an unchecked box can only come from the keyring's state.
        inputs.rememberKey = true;
        view.render(inputs);
        EXPECT_EQ(view.rememberKeyBox()->isEnabled(), c.enabled);
        EXPECT_EQ(view.rememberKeyBox()->isChecked(), c.enabled);
        EXPECT_EQ(view.keyringUnavailableNote()->isVisible(), !c.enabled);
        EXPECT_EQ(view.storedKeyHint()->isVisible(), c.enabled);
    }
    // Without a keyring the note says why, and the keyboard reaches it where the disabled box is skipped.
    EXPECT_EQ(view.keyringUnavailableNote()->text(), u"系统密钥环不可用，密钥不会被记住");
    EXPECT_EQ(view.rememberKeyBox()->accessibleDescription(), view.keyringUnavailableNote()->text());
    view.adminKeyField()->setFocus();
    QTest::keyClick(view.adminKeyField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view.keyringUnavailableNote());

    inputs.keyringAvailability = KeyringAvailability::available;
    inputs.rememberKey = false;
    view.render(inputs);
    // On the box itself: the row is wider than the box and its text.
    QTest::mouseClick(view.rememberKeyBox(), Qt::LeftButton, {}, QPoint(8, view.rememberKeyBox()->height() / 2));
    view.rememberKeyBox()->setFocus();
    QTest::keyClick(view.rememberKeyBox(), Qt::Key_Space);
    // The click turns the box on and Space turns it off. The list holds just these two, so the
    // renders above, which also changed the check mark, were not reported as the user's choices.
    EXPECT_EQ(rememberChoices, (std::vector<bool>{true, false}));
}

} // namespace
