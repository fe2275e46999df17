#pragma once

#include "screens/conversation/markdown/code_highlighter.h"

#include <QColor>
#include <QFont>

#include <array>

struct MaltroveTheme;

// Fonts, colours and spacing of the event list, from the applied theme and the panel's density.
struct EventListStyle {
    QFont header;
    QFont body;
    QFont status;
    QFont code; // monospace with Chinese glyphs
    QFont label; // small labels: a code block's language, its copy button, the operator's turn
    std::array<QFont, 6> headings; // levels 1 to 6
    int ruleWidth = 3;
    int textIndent = 10; // from the rule to the text
    int headerSpacing = 2;
    int statusPadding = 6; // above and below an execution's end
    int gapBelow = 8; // under every entry
    int blockGap = 6; // between blocks that stand apart (paragraphs, code, tables)
    int listIndent = 22; // per level of a list
    int quoteIndent = 14; // per level of a block quote
    int codePadding = 10; // inside a code block's surface
    int turnPadding = 12; // inside the operator's turn
    int cellPadding = 6; // inside a table cell

    struct Colors {
        QColor text;
        QColor subdued;
        QColor rule;
        QColor selection;
        QColor selectedText;
        QColor match;
        QColor currentMatch;
        QColor onMatch; // text on either match colour
        QColor link;
        QColor codeSurface;
        QColor codeText;
        QColor tableLine;
        QColor tableHead;
        QColor turnSurface; // the operator's turn
        QColor turnLabel;
        QColor correction;
        QColor action; // buttons drawn in the list: copy, expand
        std::array<QColor, 8> code; // by CodeRole
    } colors;

    // Changes with every new style, so that layouts made for an older one are known to be stale.
    int generation = 0;

    QColor codeColor(CodeRole role) const { return colors.code[static_cast<std::size_t>(role)]; }

    static EventListStyle fromTheme(const MaltroveTheme &theme, int generation);
};
