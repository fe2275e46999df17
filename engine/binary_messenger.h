#pragma once

#include "engine/method_call.h"

#include <QObject>

#include <string>
#include <unordered_map>

namespace engine {

// Routes method calls by channel name inside the process. A call is dispatched to the handler on a later
// event-loop turn, and its reply reaches the caller on a turn after that: neither side ever runs inside
// the other's call, so nothing re-enters. A call on a channel without a handler is answered "not
// implemented". Calls and replies still queued when the messenger is destroyed are dropped.
class BinaryMessenger : public QObject {
    Q_OBJECT

public:
    explicit BinaryMessenger(QObject *parent = nullptr);
    ~BinaryMessenger() override;

    // An empty handler removes the channel's handler.
    void setHandler(const std::string &channel, MethodCallHandler handler);
    bool hasHandler(const std::string &channel) const;

    // `onReply` may be empty when the caller does not care about the answer.
    void send(const std::string &channel, MethodCall call, ReplyCallback onReply);

private:
    void dispatch(const std::string &channel, const MethodCall &call, ReplyCallback onReply);

    std::unordered_map<std::string, MethodCallHandler> mHandlers;
};

} // namespace engine
