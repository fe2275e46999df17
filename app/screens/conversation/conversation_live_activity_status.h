#pragma once

#include <QAccessible>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;

// The live line under a running execution: a sync icon, what the agent is doing with its running clock,
// and the button that stops the execution. The line pulses gently between half and full opacity unless
// the desktop asks for reduced motion or an assistive tool is active.
class ConversationLiveActivityStatus : public QWidget, public QAccessible::ActivationObserver {
    Q_OBJECT

public:
    explicit ConversationLiveActivityStatus(QWidget *parent = nullptr);
    ~ConversationLiveActivityStatus() override;

    // `enabled`: the stop button can be pressed (it then calls the action).
    void setStatus(const QString &text, bool enabled);
    void setAction(std::function<void()> action) { mAction = std::move(action); }

    const QString &text() const;
    QAbstractButton *stopButton() const { return mStop; }

    // Starts the pulse, or stops it fully opaque when motion is disabled. Run whenever the surroundings
    // of the line change.
    void syncOpacityAnimation();
    bool isPulsing() const;
    qreal opacity() const;

    // Length of one fade (out or back in).
    static constexpr int pulseMs = 1600;
    // A fade this slow looks smooth at 20 frames a second; more would only cost repaints of the list
    // under the line.
    static constexpr int pulseFrameMs = 50;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void accessibilityActiveChanged(bool active) override;

private:
    void applyThemeSizes();
    void showOpacity(qreal opacity);
    void showPulseFrame();

    std::function<void()> mAction;
    QLabel *mIcon;
    ElidedLabel *mText;
    QAbstractButton *mStop;
    QGraphicsOpacityEffect *mEffect;
    QTimer mPulseFrame;
    QElapsedTimer mPulseClock;
};
