#pragma once

#include <QIcon>
#include <QWidget>

// A Material icon by itself, drawn at the widget's size on every paint, so that it follows the applied
// theme without being rebuilt. Not interactive.
class IconView : public QWidget {
    Q_OBJECT

public:
    IconView(const QIcon &icon, int edge, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon mIcon;
};
