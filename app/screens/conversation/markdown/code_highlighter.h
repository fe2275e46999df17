#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a stretch of code is, for its colour; the colours themselves come from the theme when painting,
// so a change of colour mode needs no new highlighting.
enum class CodeRole : std::uint8_t { keyword, type, function, string, number, comment, preprocessor, symbol };

struct CodeSpan {
    qsizetype start;
    qsizetype length;
    CodeRole role;
    bool operator==(const CodeSpan &) const = default;
};

// Syntax colours for code blocks through GNU Source-highlight, whose language definitions are data files
// of its Debian package read at run time. Without them (or for a language it does not know) code is
// shown plain. Used on the UI thread only.
class CodeHighlighter {
public:
    // Looks for the language definitions in `dataDirectories`, the first that holds them wins.
    explicit CodeHighlighter(QStringList dataDirectories);
    ~CodeHighlighter();
    CodeHighlighter(const CodeHighlighter &) = delete;
    CodeHighlighter &operator=(const CodeHighlighter &) = delete;

    // The application's highlighter: the folder the library was built for (or the one its environment
    // variable names), the program's own data folder, then the usual system folders.
    static CodeHighlighter &shared();
    static QStringList defaultDataDirectories();

    bool available() const { return mDataDirectory.has_value(); }
    // Whether `language` (a fence's info word: "python", "py", "ts", ...) has colours.
    bool knows(const QString &language);
    // The coloured stretches of `code`, in order; none for an unknown language.
    std::vector<CodeSpan> highlight(QStringView code, const QString &language);

private:
    struct Language;
    Language *languageFor(const QString &language);

    std::optional<std::string> mDataDirectory;
    std::map<QString, std::unique_ptr<Language>> mLanguages; // null: not known
};
