#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QToolButton;

// A single-choice Material segmented button: outlined segments side by side, exactly one selected.
// Choosing another segment emits selectionChanged (choosing the selected one emits nothing); the
// owner decides and sets the selection it accepted.
//
// The keyboard reaches it as one stop, on the selected segment; the arrow keys (and Home, End) move the
// focus among the segments without choosing, and Space or Enter chooses the focused one.
class SegmentedButton : public QWidget {
    Q_OBJECT

public:
    struct Segment {
        QString label;
        QString icon; // ligature name in the Material icon font; empty for none
    };

    explicit SegmentedButton(QWidget *parent = nullptr);

    void setSegments(const std::vector<Segment> &segments);
    int count() const;
    QToolButton *segmentButton(int index) const;

    int selectedIndex() const;
    // Does not emit selectionChanged.
    void setSelectedIndex(int index);

Q_SIGNALS:
    void selectionChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int indexOf(const QObject *segment) const;
    // Moves the focus from segment `from` by `step` (wrapping), skipping disabled segments.
    void moveFocus(int from, int step);
    // The one segment Tab stops at: the focused one, else the selected one.
    void updateTabStop();

    QButtonGroup *mGroup;
    int mSelected = -1;
    std::vector<QToolButton *> mButtons;
};
