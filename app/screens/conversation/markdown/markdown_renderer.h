#pragma once

#include "screens/conversation/markdown/rendered_text.h"

#include <QStringView>

// Markdown as agents write it (CommonMark with GitHub's tables, strikethrough, task lists and autolinks),
// parsed by md4c into the blocks and inline styles of RenderedText. Raw HTML is shown as written.
RenderedText renderMarkdown(QStringView markdown);

// While an answer streams in, its last line may be half written: a table row or a line of dashes could
// turn what is above it into a table or a heading for one frame and back for the next. Here the last,
// unfinished line is shown as plain text below what it follows, unless it lies inside an open code
// fence, where it belongs to the code.
RenderedText renderStreamingMarkdown(QStringView markdown);
