#pragma once

#include <QWidget>

struct BootstrapInfo;
class QLabel;

// What the signed-in window shows until the home screen exists: the backend's product and API version.
class SignedInPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit SignedInPlaceholder(QWidget *parent = nullptr);
    void render(const BootstrapInfo &bootstrap);

    QLabel *summaryLabel() const { return mSummary; }

private:
    QLabel *mSummary;
};
