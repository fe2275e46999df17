/*
 * Draws icons as text: the icon font replaces the ligature name with a single glyph.
 * materialIcon() wraps an engine in a QIcon, and the engine keeps pointers to members of the
 * colour scheme instead of colours. Painting resolves them against the current theme, and pixmap()
 * goes through the same paint().
 */
#include "theme/material_icons.h"

#include "theme/maltrove_style.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace {

class MaterialIconEngine : public QIconEngine {
public:
    MaterialIconEngine(QString ligature, SchemeRole role, SchemeRole checkedRole)
        : mLigature(std::move(ligature)),
          mRole(role),
          mCheckedRole(checkedRole)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const m3::ColorScheme &scheme = currentTheme().colorScheme;
        QColor color;
        if (mode == QIcon::Disabled) {
            color = QColor::fromRgba(scheme.onSurface);
            color.setAlphaF(0.38f);
        } else {
            // With a null mCheckedRole a checked icon keeps the colour of mRole. mRole has no such
            // fallback, so it must point to a member.
            const SchemeRole role = state == QIcon::On && mCheckedRole ? mCheckedRole : mRole;
            color = QColor::fromRgba(scheme.*role);
        }
        QFont font(QStringLiteral("Material Icons"));
        // The shorter side sets the glyph size, so a 24 by 18 rectangle gives 18 pixels.
        font.setPixelSize(std::min(rect.width(), rect.height()));
        font.setStyleStrategy(QFont::PreferAntialias);
        painter->save();
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(rect, Qt::AlignCenter, mLigature);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined contents, so it is cleared before the glyph is drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine *clone() const override { return new MaterialIconEngine(mLigature, mRole, mCheckedRole); }

    QString key() const override { return QStringLiteral("MaterialIconEngine"); }

private:
    QString mLigature;
    SchemeRole mRole;
    SchemeRole mCheckedRole;
};

} // namespace

QIcon materialIcon(const QString &ligature, SchemeRole role, SchemeRole checkedRole)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new MaterialIconEngine(ligature, role, checkedRole));
}
