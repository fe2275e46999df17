#pragma once

#include "session/session_attention.h"
#include "widgets/status_dot.h"

// The dot beside a session's name that tells what the session asks of the operator, named for assistive
// tools by its state ("运行中", "已完成，未查看", …).
class SessionAttentionMarker : public StatusDot {
    Q_OBJECT

public:
    using StatusDot::StatusDot;

    void setAttention(SessionAttention attention);
};
