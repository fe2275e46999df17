#pragma once

#include <QString>

// The event kinds the client interprets. Kept as texts so that comparing with an event's kind checks the
// length first and never has to measure a literal.
struct SessionEventKinds {
    static inline const QString assistantMessage = QStringLiteral("assistant_message");
    static inline const QString toolOutput = QStringLiteral("tool_output");
    static inline const QString toolCall = QStringLiteral("tool_call");
    static inline const QString userMessage = QStringLiteral("user_message");
    static inline const QString status = QStringLiteral("status");
    static inline const QString executionTerminal = QStringLiteral("execution_terminal");
};
