#pragma once

#include "theme/dynamic_scheme.h"

#include <QIcon>
#include <QString>

using SchemeRole = m3::Argb m3::ColorScheme::*;

// An icon drawn by its ligature name ("add", "history", ...) from the Material icon font, at any size.
// Its colour is looked up in the applied theme at paint time, so icons follow a theme switch without
// being recreated. Disabled icons use the on-surface colour at 38 %; checked ones use checkedRole
// when given.
QIcon materialIcon(const QString &ligature, SchemeRole role = &m3::ColorScheme::onSurfaceVariant,
                   SchemeRole checkedRole = nullptr);
