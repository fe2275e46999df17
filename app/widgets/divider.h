#pragma once

#include <QWidget>

// A one-pixel horizontal rule in the theme's outline-variant colour.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
