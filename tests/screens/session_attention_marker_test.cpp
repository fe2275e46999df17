/*
 * Feeds one marker widget the six attention states in turn and checks that its accessible name and
 * its tooltip both carry the expected word, collecting its colours along the way.
 */
#include "screens/session_attention_marker.h"

#include <QSet>

#include <gtest/gtest.h>

// Each state reads differently to assistive tools and looks different on screen.
TEST(SessionAttentionMarker, EveryStateHasItsOwnNameAndColour)
{
    struct Case {
        SessionAttentionState state;
        const char *name;
    };
    const Case cases[] = {
        {SessionAttentionState::idle, "空闲"},
        {SessionAttentionState::running, "运行中"},
        {SessionAttentionState::finishedUnseen, "已完成，未查看"},
        {SessionAttentionState::failed, "运行失败"},
        {SessionAttentionState::stalled, "长时间无新事件"},
        {SessionAttentionState::stopped, "已停止"},
    };
    SessionAttentionMarker marker;
    QSet<QRgb> colours;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        marker.setAttention({c.state, false});
        EXPECT_EQ(marker.accessibleName(), QString::fromUtf8(c.name));
        EXPECT_EQ(marker.toolTip(), QString::fromUtf8(c.name));
        colours.insert(marker.color().rgb());
    }
    // The set drops duplicates, so two states that share a colour would leave five entries against
    // six cases and fail here.
    EXPECT_EQ(colours.size(), static_cast<qsizetype>(std::size(cases)));
}
