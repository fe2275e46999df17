#pragma once

#include <QFrame>

class EventSearch;
class QLabel;
class QLineEdit;
class QToolButton;

// The bar that floats over a conversation's entries while the operator looks for a text in them: the
// text field, how many matches there are and which one is current, previous / next, and close. Enter
// goes to the next match, Shift+Enter to the previous one, Esc closes the bar.
class ConversationFindBar : public QFrame {
    Q_OBJECT

public:
    explicit ConversationFindBar(QWidget *parent = nullptr);

    // Shows the bar with the keyboard in its field, the text there selected for typing over.
    void open();
    void showResults(const EventSearch &search);

    QLineEdit *field() const { return mField; }
    QLabel *countLabel() const { return mCount; }
    QToolButton *previousButton() const { return mPrevious; }
    QToolButton *nextButton() const { return mNext; }
    QToolButton *closeButton() const { return mClose; }

Q_SIGNALS:
    void textChanged(const QString &text);
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *mField;
    QLabel *mCount;
    QToolButton *mPrevious;
    QToolButton *mNext;
    QToolButton *mClose;
};
