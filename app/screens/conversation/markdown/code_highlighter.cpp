/*
 * Turns code into coloured spans with Source-highlight. languageFor finds the definition for a
 * language name, sets up one formatter per element and keeps the result, failures included.
 * highlight then feeds the code to the library line by line; the formatters are called back with
 * byte ranges and write spans through the sink they share, which highlight has pointed at its
 * result and given the line's byte positions beforehand. Errors thrown by the library end here,
 * leaving the code without colours.
 */
#include "screens/conversation/markdown/code_highlighter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/instances.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/settings.h>
#include <srchilite/sourcehighlighter.h>

namespace {

// Names agents put on fences that the language map does not list.
QString canonicalLanguage(const QString &language)
{
    static const std::map<QString, QString> aliases = {
        {QStringLiteral("c++"), QStringLiteral("cpp")},       {QStringLiteral("cc"), QStringLiteral("cpp")},
        {QStringLiteral("hpp"), QStringLiteral("cpp")},       {QStringLiteral("cxx"), QStringLiteral("cpp")},
        {QStringLiteral("ts"), QStringLiteral("javascript")}, {QStringLiteral("typescript"), QStringLiteral("javascript")},
        {QStringLiteral("tsx"), QStringLiteral("javascript")}, {QStringLiteral("jsx"), QStringLiteral("javascript")},
        {QStringLiteral("rust"), QStringLiteral("rs")},       {QStringLiteral("golang"), QStringLiteral("go")},
        {QStringLiteral("console"), QStringLiteral("sh")},    {QStringLiteral("shell-session"), QStringLiteral("sh")},
        {QStringLiteral("toml"), QStringLiteral("ini")},      {QStringLiteral("python3"), QStringLiteral("py")},
        {QStringLiteral("c#"), QStringLiteral("cs")},
    };
    // Outer spaces and case are dropped before the lookup, so " TSX " becomes "javascript"; a name
    // without an alias is passed on in lower case.
    const QString lower = language.trimmed().toLower();
    const auto found = aliases.find(lower);
    return found == aliases.end() ? lower : found->second;
}

std::optional<CodeRole> roleOf(const std::string &element)
{
    static const std::map<std::string, CodeRole> roles = {
        {"keyword", CodeRole::keyword},        {"predef_var", CodeRole::keyword},   {"type", CodeRole::type},
        {"usertype", CodeRole::type},          {"classname", CodeRole::type},       {"function", CodeRole::function},
        {"predef_func", CodeRole::function},   {"string", CodeRole::string},        {"regexp", CodeRole::string},
        {"specialchar", CodeRole::string},     {"number", CodeRole::number},        {"comment", CodeRole::comment},
        {"todo", CodeRole::comment},           {"preproc", CodeRole::preprocessor}, {"label", CodeRole::preprocessor},
        {"attribute", CodeRole::preprocessor}, {"property", CodeRole::function},    {"symbol", CodeRole::symbol},
        {"oldfile", CodeRole::number},         {"newfile", CodeRole::string},       {"difflines", CodeRole::comment},
        {"selector", CodeRole::keyword},       {"value", CodeRole::string},         {"variable", CodeRole::type},
    };
    const auto found = roles.find(element);
    return found == roles.end() ? std::nullopt : std::optional(found->second);
}

// Collects what Source-highlight reports of one line as spans of the code, in UTF-16 positions.
struct LineSink {
    // Points to the result of the running highlight call and is null between calls.
    std::vector<CodeSpan> *spans = nullptr;
    // Where the line starts in the whole code, added to each position within the line.
    qsizetype lineStart = 0;
    std::vector<qsizetype> utf16At; // UTF-16 position of each byte of the line, and of its end
};

// The role is fixed per formatter, so which formatter the library calls decides the colour.
class SpanFormatter : public srchilite::Formatter {
public:
    SpanFormatter(LineSink &sink, CodeRole role) : mSink(sink), mRole(role) { }

    // The library counts in UTF-8 bytes of the line. For "é1" the table utf16At is 0, 0, 1, 2, so
    // the "1" at byte 2 becomes a span from 1 to 2.
    void format(const std::string &text, const srchilite::FormatterParams *params) override
    {
        if (!params || params->start < 0 || text.empty())
            return;
        const auto from = static_cast<std::size_t>(params->start);
        // The table has one entry more than the line has bytes, so its last index is the line's
        // end, and text reaching past it is cut there.
        const std::size_t to = std::min(from + text.size(), mSink.utf16At.size() - 1);
        if (from >= to)
            return;
        const qsizetype start = mSink.utf16At[from];
        mSink.spans->push_back(CodeSpan{mSink.lineStart + start, mSink.utf16At[to] - start, mRole});
    }

private:
    LineSink &mSink;
    CodeRole mRole;
};

// Plain text is passed over.
class IgnoringFormatter : public srchilite::Formatter {
public:
    void format(const std::string &, const srchilite::FormatterParams *) override { }
};

} // namespace

// The formatters hold references to the sink, so a Language must stay at one address once they are
// made. The sink is declared before them and is therefore destroyed after them.
struct CodeHighlighter::Language {
    srchilite::HighlightStatePtr state;
    LineSink sink;
    std::unique_ptr<srchilite::FormatterManager> formatters;
};

// The first folder that holds a lang.map is taken. If none does, mDataDirectory stays unset and
// languageFor returns null for any language.
CodeHighlighter::CodeHighlighter(QStringList dataDirectories)
{
    for (const QString &directory : dataDirectories) {
        if (!directory.isEmpty() && QFileInfo::exists(directory + QStringLiteral("/lang.map"))) {
            mDataDirectory = directory.toStdString();
            break;
        }
    }
}

CodeHighlighter::~CodeHighlighter() = default;

// The order is the order of preference: the library's own setting, the folder beside the program,
// then the system's.
QStringList CodeHighlighter::defaultDataDirectories()
{
    QStringList directories;
    try {
        directories << QString::fromStdString(srchilite::Settings::retrieveDataDir());
    } catch (...) {
        // A broken configuration of the library: the other folders may still serve.
    }
    // applicationDirPath needs an application object, so without one that folder is left out.
    if (QCoreApplication::instance())
        directories << QCoreApplication::applicationDirPath() + QStringLiteral("/data/source-highlight");
    directories << QStringLiteral("/usr/share/source-highlight") << QStringLiteral("/usr/local/share/source-highlight");
    return directories;
}

CodeHighlighter &CodeHighlighter::shared()
{
    // The folders are looked up once, at the first call; an application object created later does
    // not add its folder.
    static CodeHighlighter highlighter(defaultDataDirectories());
    return highlighter;
}

// Loads the language on the way, so a highlight that follows finds it ready.
bool CodeHighlighter::knows(const QString &language)
{
    return languageFor(language) != nullptr;
}

// Returns null for a language that stays plain; otherwise the pointer belongs to mLanguages and
// must not be deleted.
CodeHighlighter::Language *CodeHighlighter::languageFor(const QString &language)
{
    if (!mDataDirectory || language.isEmpty())
        return nullptr;
    const QString name = canonicalLanguage(language);
    const auto known = mLanguages.find(name);
    // A null entry counts as known too: a language that was missing or failed to load is not tried
    // again.
    if (known != mLanguages.end())
        return known->second.get();
    std::unique_ptr<Language> entry;
    try {
        srchilite::LangMap map(*mDataDirectory, "lang.map");
        map.open();
        const std::string file = map.getFileName(name.toStdString());
        if (!file.empty()) {
            entry = std::make_unique<Language>();
            entry->state = srchilite::Instances::getLangDefManager()->getHighlightState(*mDataDirectory, file);
            // The default formatter receives the elements that have none of their own, so they
            // leave no span.
            entry->formatters = std::make_unique<srchilite::FormatterManager>(
                srchilite::FormatterPtr(new IgnoringFormatter));
            // A name added here needs a role in roleOf as well, since the result is dereferenced
            // without a test.
            for (const char *element :
                 {"keyword", "predef_var", "type", "usertype", "classname", "function", "predef_func", "string", "regexp",
                  "specialchar", "number", "comment", "todo", "preproc", "label", "attribute", "property", "symbol",
                  "oldfile", "newfile", "difflines", "selector", "value", "variable"}) {
                entry->formatters->addFormatter(element,
                                                srchilite::FormatterPtr(new SpanFormatter(entry->sink, *roleOf(element))));
            }
        }
    } catch (...) {
        // A language definition the library cannot read: that language stays plain.
        entry.reset();
    }
    // Moving the unique_ptr into the map leaves the Language itself where it is, so this pointer
    // and the formatters' references to the sink stay good.
    Language *result = entry.get();
    mLanguages.emplace(name, std::move(entry));
    return result;
}

// Gives no spans for an unknown language. Each call writes through the sink kept with the
// language, so two calls for the same language must not overlap.
std::vector<CodeSpan> CodeHighlighter::highlight(QStringView code, const QString &language)
{
    std::vector<CodeSpan> spans;
    Language *entry = languageFor(language);
    if (!entry)
        return spans;
    try {
        // One highlighter serves the whole block, so that a comment left open on one line goes on
        // into the next.
        srchilite::SourceHighlighter highlighter(entry->state);
        highlighter.setFormatterManager(entry->formatters.get());
        srchilite::FormatterParams params;
        highlighter.setFormatterParams(&params);
        entry->sink.spans = &spans;
        qsizetype lineStart = 0;
        // The <= lets empty code, or the empty line after a final newline, go through once. The
        // last line sets lineStart to the size plus 1, which ends the loop.
        while (lineStart <= code.size()) {
            qsizetype lineEnd = code.indexOf(QLatin1Char('\n'), lineStart);
            if (lineEnd < 0)
                lineEnd = code.size();
            const QStringView line = code.mid(lineStart, lineEnd - lineStart);
            const QByteArray utf8 = line.toUtf8();
            entry->sink.lineStart = lineStart;
            // Filled with the line's length first, so that the extra entry after the last byte
            // marks the line's end.
            entry->sink.utf16At.assign(static_cast<std::size_t>(utf8.size()) + 1, line.size());
            qsizetype byte = 0;
            for (qsizetype i = 0; i < line.size(); ++i) {
                const char32_t c = line[i].unicode();
                // The number of UTF-8 bytes each UTF-16 unit stands for. In a surrogate pair the
                // first half takes all 4 and the second none, so each of the bytes leads to the
                // start of the character. "中a" gives 0, 0, 0, 1 and the end, 2.
                const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : line[i].isHighSurrogate() ? 4 : line[i].isLowSurrogate() ? 0 : 3;
                for (int b = 0; b < bytes; ++b)
                    entry->sink.utf16At[static_cast<std::size_t>(byte + b)] = i;
                byte += bytes;
            }
            // The library sees one line at a time, so byte positions begin at 0 again; lineStart
            // in the sink makes up for it.
            params.start = 0;
            highlighter.highlightParagraph(utf8.toStdString());
            lineStart = lineEnd + 1;
        }
    } catch (...) {
        // A rule the library trips over: this block stays plain.
        spans.clear();
    }
    // Reached after success and failure alike: spans is a local, and the sink outlives it.
    entry->sink.spans = nullptr;
    return spans;
}
