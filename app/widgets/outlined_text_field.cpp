#include "widgets/outlined_text_field.h"

#include "theme/maltrove_style.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 8;
constexpr int radius = 4;

} // namespace

OutlinedTextField::OutlinedTextField(QWidget* editor, QWidget* parent)
    : QWidget(parent), editor_(editor), error_(new QLabel(this)) {
  editor_->setParent(this);
  editor_->setProperty("m3Field", QStringLiteral("inner"));
  editor_->installEventFilter(this);
  if (auto* line = qobject_cast<QLineEdit*>(editor_)) {
    connect(line, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor_)) {
    plain->setFrameShape(QFrame::NoFrame);
    connect(plain, &QPlainTextEdit::textChanged, this, qOverload<>(&QWidget::update));
  }
  setTextStyle(error_, TextStyleRole::bodySmall);
  setTextColorRole(error_, TextColorRole::error);
  error_->setWordWrap(true);
  error_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(verticalPadding + 4);
  // The field is as tall as its editor allows: a fixed-height editor gives a fixed-height field.
  layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
  layout->addWidget(editor_);
  layout->addWidget(error_);
  updateMargins();
  setFocusProxy(editor_);
}

void OutlinedTextField::setLabelText(const QString& label) {
  label_ = label;
  updateMargins();
  update();
}

std::optional<QString> OutlinedTextField::errorText() const {
  if (error_->isHidden()) {
    return std::nullopt;
  }
  return error_->text();
}

void OutlinedTextField::setErrorText(const std::optional<QString>& error) {
  error_->setText(error.value_or(QString()));
  error_->setVisible(error.has_value());
  update();
}

QString OutlinedTextField::editorText() const {
  if (auto* line = qobject_cast<QLineEdit*>(editor_)) {
    return line->text();
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(editor_)) {
    return plain->toPlainText();
  }
  return {};
}

bool OutlinedTextField::labelFloats() const { return editor_->hasFocus() || !editorText().isEmpty(); }

void OutlinedTextField::updateMargins() {
  // Room above the editor for the floating label, which straddles the top edge of the outline.
  const QFontMetrics small(fontForTextStyle(currentTheme(), TextStyleRole::bodySmall));
  const int top = label_.isEmpty() ? verticalPadding : small.height() / 2 + verticalPadding;
  layout()->setContentsMargins(horizontalPadding, top + (label_.isEmpty() ? 0 : small.height() / 2),
                               horizontalPadding, verticalPadding);
}

QRect OutlinedTextField::outlineRect() const {
  const QFontMetrics small(fontForTextStyle(currentTheme(), TextStyleRole::bodySmall));
  const int top = label_.isEmpty() ? 0 : small.height() / 2;
  // The error line sits below the outline.
  const int bottom = error_->isVisible() ? editor_->geometry().bottom() + 1 + verticalPadding : height();
  return QRect(0, top, width(), bottom - top).adjusted(1, 1, -1, -1);
}

void OutlinedTextField::paintEvent(QPaintEvent*) {
  const MaltroveTheme& theme = currentTheme();
  const m3::ColorScheme& s = theme.colorScheme;
  const bool focused = editor_->hasFocus();
  const bool enabled = isEnabled();
  const bool hasError = error_->isVisible();

  QColor outline = qcolor(s.outline);
  QColor labelColor = qcolor(s.onSurfaceVariant);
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
  const QRectF box = QRectF(outlineRect()).adjusted(0.5 * width - 0.5, 0.5 * width - 0.5, 0.5 - 0.5 * width,
                                                     0.5 - 0.5 * width);
  const QFont smallFont = fontForTextStyle(theme, TextStyleRole::bodySmall);
  const QFontMetrics small(smallFont);
  const bool floating = !label_.isEmpty() && labelFloats();

  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  if (floating) {
    // Leave a gap in the top edge for the label.
    const QRectF gap(horizontalPadding - 4, box.top() - width, small.horizontalAdvance(label_) + 8, 2.0 * width);
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath cut;
    cut.addRect(gap);
    painter.setClipPath(outside.subtracted(cut));
  }
  painter.setPen(QPen(outline, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.setClipping(false);

  if (label_.isEmpty()) {
    return;
  }
  painter.setPen(labelColor);
  if (floating) {
    painter.setFont(smallFont);
    painter.drawText(QRect(horizontalPadding, static_cast<int>(box.top()) - small.height() / 2,
                           small.horizontalAdvance(label_) + 1, small.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label_);
  } else {
    // Resting label: in the editor's first line, where the text will appear.
    const QFont large = fontForTextStyle(theme, TextStyleRole::bodyLarge);
    painter.setFont(large);
    const QFontMetrics metrics(large);
    const QRect area = editor_->geometry();
    painter.drawText(QRect(area.left() + 2, area.top(), area.width(), metrics.height() + 4),
                     Qt::AlignLeft | Qt::AlignVCenter, label_);
  }
}

bool OutlinedTextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
                             event->type() == QEvent::EnabledChange)) {
    update();
  }
  return QWidget::eventFilter(watched, event);
}

void OutlinedTextField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
    updateMargins();
  }
  QWidget::changeEvent(event);
}
