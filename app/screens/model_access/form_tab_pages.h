#pragma once

#include <QStackedWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

// A model access tab's two pages: a progress ring while the tab loads, and its form. The form scrolls; the
// tab's error line stays in sight at the page's foot.
class FormTabPages : public QStackedWidget {
    Q_OBJECT

public:
    // Space between the form's rows.
    static constexpr int fieldSpacing = 12;

    // Fills `tab` edge to edge.
    explicit FormTabPages(QWidget *tab);

    // A column of form rows filling `holder` edge to edge, spaced as the form's rows are.
    static QVBoxLayout *fieldColumn(QWidget *holder);

    // The scrolled content, parent of the form's rows, and the column they go in from the top.
    QWidget *formContent() const { return mContent; }
    QVBoxLayout *formColumn() const { return mColumn; }
    QLabel *errorLine() const { return mErrorLine; }

    void showState(bool loading, const std::optional<QString> &error);
    bool showsLoading() const;

private:
    QWidget *mLoadingPage;
    QWidget *mFormPage;
    QWidget *mContent;
    QVBoxLayout *mColumn;
    QLabel *mErrorLine;
};
