/*
 * Wraps an editor widget and paints the outline and the label around it, outside the editor's own
 * drawing. Changes of text, focus or enabled state in the editor just request a repaint;
 * paintEvent then derives colours, outline and label position afresh from the current state.
 * updateMargins reserves the room that outlineRect and paintEvent draw into, so all three have to
 * agree on the paddings and on half the small label height. The error label's visibility doubles
 * as the error state.
 */
#include "widgets/outlined_text_field.h"

#include "theme/maltrove_style.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 8;
constexpr int radius = 4;

} // namespace

OutlinedTextField::OutlinedTextField(QWidget *editor, QWidget *parent)
    : QWidget(parent),
      mEditor(editor),
      mError(new QLabel(this))
{
    mEditor->setParent(this);
    mEditor->setProperty("m3Field", QStringLiteral("inner"));
    // Focus lands on the editor, so this widget gets no focus events of its own to repaint on.
    mEditor->installEventFilter(this);
    if (auto *line = qobject_cast<QLineEdit *>(mEditor)) {
        // The label moves when the text becomes empty or stops being so, and the editor's own
        // repaint does not cover the outline around it.
        connect(line, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(mEditor)) {
        plain->setFrameShape(QFrame::NoFrame);
        connect(plain, &QPlainTextEdit::textChanged, this, qOverload<>(&QWidget::update));
    }
    setTextStyle(mError, TextStyleRole::bodySmall);
    setTextColorRole(mError, TextColorRole::error);
    mError->setWordWrap(true);
    mError->hide();

    auto *layout = new QVBoxLayout(this);
    // Of these 12 pixels, 8 reach down to the outline's bottom edge and 4 keep the error line
    // clear of it.
    layout->setSpacing(verticalPadding + 4);
    // The field is as tall as its editor allows: a fixed-height editor gives a fixed-height field.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(mEditor);
    layout->addWidget(mError);
    // Needs the layout set above, since the margins are written to layout().
    updateMargins();
    setFocusProxy(mEditor);
}

void OutlinedTextField::setLabelText(const QString &label)
{
    mLabel = label;
    // The label is painted, not a widget: screen readers learn the field's name from the editor.
    mEditor->setAccessibleName(label);
    updateMargins();
    update();
}

std::optional<QString> OutlinedTextField::errorText() const
{
    // isHidden reports the explicit hide, so an error set before the window is shown is still
    // returned; isVisible would be false until then.
    if (mError->isHidden()) {
        return std::nullopt;
    }
    return mError->text();
}

void OutlinedTextField::setErrorText(const std::optional<QString> &error)
{
    mError->setText(error.value_or(QString()));
    // An empty string is still an error: it turns the outline to the error colour with a blank
    // line below. Just nullopt clears the state.
    mError->setVisible(error.has_value());
    update();
}

bool OutlinedTextField::editorEmpty() const
{
    // Asked on every paint: a long prompt is not copied out just to see whether there is one.
    if (auto *line = qobject_cast<QLineEdit *>(mEditor)) {
        return line->text().isEmpty();
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(mEditor)) {
        return plain->document()->isEmpty();
    }
    // Another kind of editor counts as empty, so its label floats only while it has the focus.
    return true;
}

bool OutlinedTextField::labelFloats() const
{
    return mEditor->hasFocus() || !editorEmpty();
}

void OutlinedTextField::updateMargins()
{
    // Room above the editor for the floating label, which straddles the top edge of the outline.
    const QFontMetrics small(fontForTextStyle(currentTheme(), TextStyleRole::bodySmall));
    // With a small font 16 pixels high the top margin is 8 + 8 + 8 = 24 and the outline starts at
    // 8, leaving 16 between them. Without a label the margin is 8 and the outline starts at 0.
    const int top = mLabel.isEmpty() ? verticalPadding : small.height() / 2 + verticalPadding;
    layout()->setContentsMargins(horizontalPadding, top + (mLabel.isEmpty() ? 0 : small.height() / 2),
                                 horizontalPadding, verticalPadding);
}

QRect OutlinedTextField::outlineRect(const QFontMetrics &small) const
{
    const int top = mLabel.isEmpty() ? 0 : small.height() / 2;
    // The error line sits below the outline.
    const int bottom = mError->isVisible() ? mEditor->geometry().bottom() + 1 + verticalPadding : height();
    // The inset leaves room for the pen, whose stroke lies half outside the path it follows.
    return QRect(0, top, width(), bottom - top).adjusted(1, 1, -1, -1);
}

void OutlinedTextField::paintEvent(QPaintEvent *)
{
    const MaltroveTheme &theme = currentTheme();
    const m3::ColorScheme &s = theme.colorScheme;
    const bool focused = mEditor->hasFocus();
    const bool enabled = isEnabled();
    const bool hasError = mError->isVisible();

    QColor outline = qcolor(s.outline);
    QColor labelColor = qcolor(s.onSurfaceVariant);
    // Disabled wins over error, and error over focus. A focused field with an error keeps the
    // error colour but still gets the thicker line.
    if (!enabled) {
        outline = withOpacity(s.onSurface, 0.12);
        labelColor = withOpacity(s.onSurface, 0.38);
    } else if (hasError) {
        outline = labelColor = qcolor(s.error);
    } else if (focused) {
        outline = labelColor = qcolor(s.primary);
    }
    const int width = focused && enabled ? 2 : 1;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont smallFont = fontForTextStyle(theme, TextStyleRole::bodySmall);
    const QFontMetrics small(smallFont);
    // Shifts the path inward as the pen grows, so the stroke's outer edge stays put: a 1-pixel pen
    // on x = 1 and a 2-pixel pen on x = 1.5 both begin at x = 0.5. Focus thus thickens the outline
    // inward.
    const QRectF box =
        QRectF(outlineRect(small)).adjusted(0.5 * width - 0.5, 0.5 * width - 0.5, 0.5 - 0.5 * width, 0.5 - 0.5 * width);
    const bool floating = !mLabel.isEmpty() && labelFloats();

    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    if (floating) {
        // Leave a gap in the top edge for the label.
        const QRectF gap(horizontalPadding - 4, box.top() - width, small.horizontalAdvance(mLabel) + 8, 2.0 * width);
        QPainterPath outside;
        outside.addRect(rect());
        QPainterPath cut;
        cut.addRect(gap);
        painter.setClipPath(outside.subtracted(cut));
    }
    painter.setPen(QPen(outline, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    // The label crosses the gap that was just clipped out, so drawing it with the clip still set
    // would cut a strip from the text.
    painter.setClipping(false);

    if (mLabel.isEmpty()) {
        return;
    }
    painter.setPen(labelColor);
    if (floating) {
        painter.setFont(smallFont);
        painter.drawText(QRect(horizontalPadding, static_cast<int>(box.top()) - small.height() / 2,
                               small.horizontalAdvance(mLabel) + 1, small.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, mLabel);
    } else {
        // Resting label: in the editor's first line, where the text will appear.
        const QFont large = fontForTextStyle(theme, TextStyleRole::bodyLarge);
        painter.setFont(large);
        const QFontMetrics metrics(large);
        const QRect area = mEditor->geometry();
        // The editor is a child and paints after this, so the label shows where the editor leaves
        // its background clear.
        painter.drawText(QRect(area.left() + 2, area.top(), area.width(), metrics.height() + 4),
                         Qt::AlignLeft | Qt::AlignVCenter, mLabel);
    }
}

bool OutlinedTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mEditor
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut
            || event->type() == QEvent::EnabledChange)) {
        // Repaints and lets the event go on, so the editor still handles it.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void OutlinedTextField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        // The top margin depends on the height of the small label font, which may have changed.
        updateMargins();
    }
    QWidget::changeEvent(event);
}
