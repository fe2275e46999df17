#pragma once

#include "api/session_summary.h"
#include "prompt/pending_chat_image.h"
#include "session/session_event_list.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

// Sessions and events as the backend and the runtime store produce them, for the conversation panel's
// tests, its gallery and its benchmarks.
namespace conversationfixtures {

SessionSummary summary(const QString &sessionId, const QString &executionStatus, bool canStartExecution);
SessionSummary runningSummary(const QString &sessionId = QStringLiteral("s1"));
SessionSummary idleSummary(const QString &sessionId = QStringLiteral("s1"));

SessionEventItem event(qint64 seq, const QString &kind, Json payload, const QString &sessionId = QStringLiteral("s1"),
                       std::optional<QString> executionId = QStringLiteral("e1"));
SessionEventItem userMessage(qint64 seq, const std::string &text, const QString &sessionId = QStringLiteral("s1"));
SessionEventItem assistantDelta(qint64 seq, const std::string &text, const std::string &itemId = "msg-1",
                                const QString &sessionId = QStringLiteral("s1"));
SessionEventItem toolOutput(qint64 seq, const std::string &text, const std::string &itemId = "tool-1");
SessionEventItem executionEnd(qint64 seq, const std::string &status, int elapsedSeconds);

// A new list holding `events` followed by `event` under the compaction rules, sharing the entries of
// `events` (as the runtime store makes them).
SessionEventListPtr appended(const SessionEventListPtr &events, const SessionEventItem &event);
SessionEventListPtr listOf(std::initializer_list<SessionEventItem> events);

// Turns of a working session (a prompt, hidden bookkeeping, an answer of a few lines in Chinese and
// English, a tool call with its output, an execution end) until the compacted list holds `entries`.
// Sessions that start at different turns hold different texts at the same places.
SessionEventListPtr realisticEvents(std::size_t entries, const QString &sessionId = QStringLiteral("s1"),
                                    int firstTurn = 0);
// The same turns with answers in Markdown (a heading, lists, inline code, a code block; a table about
// every fifty entries), as agents write them.
SessionEventListPtr markdownHeavyEvents(std::size_t entries, const QString &sessionId = QStringLiteral("s1"),
                                        int firstTurn = 0);
// The next raw event a live session would stream after `events`: text streamed into the last answer when
// `merge` is true, else a new tool call.
SessionEventItem nextLiveEvent(const SessionEventList &events, bool merge);

// The conversation shown by the gallery: long answers with code, tool calls and output (one line of
// 2,048 characters), a status event and an execution end, in Chinese and English.
SessionEventListPtr galleryEvents();
// An agent's answer in Markdown as agents write it: headings, emphasis, a nested and a task list, a quote,
// a table, links, a rule and code fences in Python, JSON and Bash, one with a line too long for a tile.
std::string richAnswerMarkdown();
// A conversation for looking at rendered answers: a prompt, the rich answer, a correction, a tool call
// with output cut to its last line, and a short answer with a table.
SessionEventListPtr richGalleryEvents();
// Two pictures and one undecodable image.
PendingChatImageListPtr galleryImages();
QByteArray pngImage(int width, int height, QRgb color);

} // namespace conversationfixtures
