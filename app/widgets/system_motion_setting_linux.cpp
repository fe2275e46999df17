// The desktop's animation switch on Linux. Each source is read without waiting on another process: the
// environment, GNOME's setting through GSettings (a memory-mapped database), KDE's configuration file.
#include "widgets/system_motion_setting.h"

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <dlfcn.h>

namespace {

// MALTROVE_REDUCE_MOTION=1 turns animations off and =0 on, whatever the desktop says.
std::optional<bool> environmentSwitch()
{
    const QByteArray value = qgetenv("MALTROVE_REDUCE_MOTION");
    if (value.isEmpty())
        return std::nullopt;
    return value == "0" || value.compare("false", Qt::CaseInsensitive) == 0;
}

bool desktopIs(const char *name)
{
    return qgetenv("XDG_CURRENT_DESKTOP").split(':').contains(QByteArray(name));
}

// GNOME's "enable-animations". GIO is loaded when first needed rather than linked, so that systems
// without it need nothing more; its functions are declared here by their C signatures.
class GnomeAnimationSetting {
public:
    static GnomeAnimationSetting &instance()
    {
        static GnomeAnimationSetting setting;
        return setting;
    }

    std::optional<bool> read() const
    {
        if (!mSettings)
            return std::nullopt;
        return mGetBoolean(mSettings, key) != 0;
    }

private:
    static constexpr const char *schema = "org.gnome.desktop.interface";
    static constexpr const char *key = "enable-animations";

    using DefaultSource = void *(*)();
    using Lookup = void *(*)(void *source, const char *schemaId, int recursive);
    using HasKey = int (*)(void *schema, const char *name);
    using Unref = void (*)(void *schema);
    using NewSettings = void *(*)(const char *schemaId);
    using GetBoolean = int (*)(void *settings, const char *key);

    GnomeAnimationSetting()
    {
        // Kept for the life of the process, like the settings object read from it.
        void *gio = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (!gio)
            return;
        const auto defaultSource = reinterpret_cast<DefaultSource>(dlsym(gio, "g_settings_schema_source_get_default"));
        const auto lookup = reinterpret_cast<Lookup>(dlsym(gio, "g_settings_schema_source_lookup"));
        const auto hasKey = reinterpret_cast<HasKey>(dlsym(gio, "g_settings_schema_has_key"));
        const auto unref = reinterpret_cast<Unref>(dlsym(gio, "g_settings_schema_unref"));
        const auto newSettings = reinterpret_cast<NewSettings>(dlsym(gio, "g_settings_new"));
        mGetBoolean = reinterpret_cast<GetBoolean>(dlsym(gio, "g_settings_get_boolean"));
        if (!defaultSource || !lookup || !hasKey || !unref || !newSettings || !mGetBoolean)
            return;
        // GSettings aborts on an unknown schema or key, so both are looked up first.
        void *source = defaultSource();
        void *found = source ? lookup(source, schema, 1) : nullptr;
        if (!found)
            return;
        const bool known = hasKey(found, key) != 0;
        unref(found);
        if (known)
            mSettings = newSettings(schema);
    }

    void *mSettings = nullptr;
    GetBoolean mGetBoolean = nullptr;
};

// KDE scales every animation by AnimationDurationFactor; 0 turns them off.
std::optional<bool> kdeAnimationSetting()
{
    const QString file = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                             .filePath(QStringLiteral("kdeglobals"));
    const QSettings settings(file, QSettings::IniFormat);
    const QVariant factor = settings.value(QStringLiteral("KDE/AnimationDurationFactor"));
    if (!factor.isValid())
        return std::nullopt;
    bool ok = false;
    const double value = factor.toDouble(&ok);
    return ok ? std::optional<bool>(value > 0.0) : std::nullopt;
}

} // namespace

std::optional<bool> systemAnimationsEnabled()
{
    if (const auto forced = environmentSwitch())
        return forced;
    if (desktopIs("KDE"))
        return kdeAnimationSetting();
    if (desktopIs("GNOME") || desktopIs("Unity") || desktopIs("Budgie") || desktopIs("Pantheon"))
        return GnomeAnimationSetting::instance().read();
    return std::nullopt;
}
